/*
 * Gathers the components in an array, which FloatsToString joins with commas.
 */
#include "base/vector3.h"

#include "base/floattostring.h"

namespace KELO {

wxString Vector3::ToString() const
{
    const float components[] = {x, y, z};
    return "(" + FloatsToString(components, 3, ", ") + ")";
}

}  // namespace KELO
