#pragma once
// An axis-aligned box: minimum corner, then maximum corner. A fresh box is empty: +FLT_MAX as minimum and
// -FLT_MAX as maximum on every axis, so that merging anything into it gives that thing.

#include "scene/matrix4.h"
#include "scene/vector3.h"

#include <cfloat>

namespace KELO {

struct BoundingBox {
    Vector3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};

    bool operator==(const BoundingBox&) const = default;

    // Empty when the minimum exceeds the maximum on any axis.
    bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    // The axis-aligned box around the eight corners transformed as points by matrix (translation
    // included). An empty box comes back unchanged, whatever the matrix.
    BoundingBox Transform(const Matrix4& matrix) const;
};

}  // namespace KELO
