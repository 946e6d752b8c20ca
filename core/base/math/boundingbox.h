#pragma once
// An axis-aligned box: minimum corner, then maximum corner. A fresh box is empty: +FLT_MAX as minimum and
// -FLT_MAX as maximum on every axis, so that merging anything into it gives that thing.

#include "base/math/matrix4.h"
#include "base/math/ray.h"
#include "base/math/vector3.h"

#include <cfloat>

namespace KELO {

struct BoundingBox {
    Vector3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};

    bool operator==(const BoundingBox&) const = default;

    // Empty when the minimum exceeds the maximum on any axis.
    bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

    // Grows the box to hold other as well (an empty other changes nothing); returns this box.
    BoundingBox& Extend(const BoundingBox& other);

    // 2 (dx dy + dy dz + dz dx) of the box's extents; 0 for an empty box.
    float SurfaceArea() const;

    // The axis-aligned box around the eight corners transformed as points by matrix (translation
    // included). An empty box comes back unchanged, whatever the matrix.
    BoundingBox Transform(const Matrix4& matrix) const;

    // The slab test of the ray's line (origin and direction only) against the box: true when the
    // parameter range [entry, exit] inside the box meets (minT, maxT), and then *entry is written when
    // entry is not null. A direction component of 0 misses unless the origin lies within the box on
    // that axis; -0 counts as negative, and a NaN component as not 0.
    bool IntersectRay(const Ray& ray, float minT, float maxT, float* entry = nullptr) const;
};

}  // namespace KELO
