/*
 * Base defaults: a hit test that finds nothing, and a one-line dump of ID and type.
 */
#include "scene/geometry.h"

namespace KELO {

bool Geometry::RayIntersectHit(const Ray&, RayHit*) const { return false; }

wxString Geometry::ToString() const
{
    return wxString::Format("Geometry ID:%lu, type: %i\n", static_cast<unsigned long>(id), static_cast<int>(type));
}

}  // namespace KELO
