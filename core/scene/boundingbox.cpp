/*
 * Transforms a box by taking all eight corners through the matrix and growing a fresh empty box
 * around the results.
 */
#include "scene/boundingbox.h"

#include <algorithm>

namespace KELO {

BoundingBox BoundingBox::Transform(const Matrix4& matrix) const
{
    if (IsEmpty()) return *this;
    BoundingBox result;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of corner picks one axis: corner 5 is max.x, min.y, max.z.
        const Vector3 p{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z};
        const Vector3 t = matrix.TransformPoint(p);
        result.min = {std::min(result.min.x, t.x), std::min(result.min.y, t.y), std::min(result.min.z, t.z)};
        result.max = {std::max(result.max.x, t.x), std::max(result.max.y, t.y), std::max(result.max.z, t.z)};
    }
    return result;
}

}  // namespace KELO
