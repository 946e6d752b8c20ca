/*
 * Builds a sphere's two-line text from its centre's and radius's formatters.
 */
#include "base/math/boundingsphere.h"

#include "base/text/floattostring.h"

namespace KELO {

wxString BoundingSphere::ToString() const
{
    return "Center: " + center.ToString() + "\nRadius: " + FloatToString(radius) + "\n";
}

}  // namespace KELO
