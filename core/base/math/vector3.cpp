/*
 * Formats three components as text, copied into an array because FloatsToString reads consecutive
 * floats.
 */
#include "base/math/vector3.h"

#include "base/text/floattostring.h"

namespace KELO {

wxString Vector3::ToString() const
{
    const float components[] = {x, y, z};
    return "(" + FloatsToString(components, 3, ", ") + ")";
}

}  // namespace KELO
