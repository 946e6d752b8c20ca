/*
 * Formats four components as text with w last, so a colour's alpha or a rotation's angle ends it.
 */
#include "base/math/vector4.h"

#include "base/text/floattostring.h"

namespace KELO {

wxString Vector4::ToString() const
{
    const float components[] = {x, y, z, w};
    return "(" + FloatsToString(components, 4, ", ") + ")";
}

}  // namespace KELO
