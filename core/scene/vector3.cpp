/*
 * Writes the vector as text, gathering x, y, z for FloatsToString.
 */
#include "scene/vector3.h"

#include "scene/floattostring.h"

namespace KELO {

wxString Vector3::ToString() const
{
    const float components[] = {x, y, z};
    return "(" + FloatsToString(components, 3, ", ") + ")";
}

}  // namespace KELO
