/*
 * Formats both components with FloatToString and joins them as "(u, v)".
 */
#include "base/vector2.h"

#include "base/floattostring.h"

namespace KELO {

wxString Vector2::ToString() const
{
    return "(" + FloatToString(u) + ", " + FloatToString(v) + ")";
}

}  // namespace KELO
