/*
 * Turns a texture coordinate into parenthesised text, converting each float separately.
 */
#include "base/math/vector2.h"

#include "base/text/floattostring.h"

namespace KELO {

wxString Vector2::ToString() const
{
    return "(" + FloatToString(u) + ", " + FloatToString(v) + ")";
}

}  // namespace KELO
