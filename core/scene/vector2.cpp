/*
 * Writes the vector as text, u before v, in parentheses.
 */
#include "scene/vector2.h"

#include "scene/floattostring.h"

namespace KELO {

wxString Vector2::ToString() const
{
    return "(" + FloatToString(u) + ", " + FloatToString(v) + ")";
}

}  // namespace KELO
