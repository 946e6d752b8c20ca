/*
 * Formats a sphere as two labelled lines, the centre before the radius.
 */
#include "scene/boundingsphere.h"

#include "scene/floattostring.h"

namespace KELO {

wxString BoundingSphere::ToString() const
{
    return "Center: " + center.ToString() + "\nRadius: " + FloatToString(radius) + "\n";
}

}  // namespace KELO
