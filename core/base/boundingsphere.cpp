/*
 * Writes a sphere as labelled text, centre first, ending in a newline.
 */
#include "base/boundingsphere.h"

#include "base/floattostring.h"

namespace KELO {

wxString BoundingSphere::ToString() const
{
    return "Center: " + center.ToString() + "\nRadius: " + FloatToString(radius) + "\n";
}

}  // namespace KELO
