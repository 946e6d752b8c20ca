#pragma once
// A ray: origin, then direction. The direction need not be of unit length; distances come out in units
// of its length.

#include "base/math/vector3.h"

#include <cfloat>

namespace KELO {

struct Ray {
    Vector3 origin;
    float w = 0;   // keeps origin and direction on 16-byte boundaries for the renderers
    Vector3 direction;
    float maxDistance = FLT_MAX;

    // Two-sided test against the triangle (p0, p1, p2), pivoting on p1. A hit in front of the origin
    // (t >= 0) returns true and writes t, when distance is not null; a ray parallel to the triangle's
    // plane, a degenerate triangle and a triangle behind the origin miss.
    bool IntersectTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, float* distance) const;
};

}  // namespace KELO
