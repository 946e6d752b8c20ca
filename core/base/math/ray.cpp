#include "base/math/ray.h"

namespace KELO {

bool Ray::IntersectTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, float* distance) const
{
    // Below this the ray runs in the triangle's plane, or the triangle has no area: no hit either way.
    constexpr float EPSILON = 1e-6f;

    const Vector3 e0 = p0 - p1;
    const Vector3 e1 = p2 - p1;
    const Vector3 p = Cross(direction, e1);
    const float det = Dot(p, e0);
    const Vector3 toOrigin = origin - p1;
    const float u = Dot(toOrigin, p);
    const Vector3 q = Cross(toOrigin, e0);
    const float v = Dot(direction, q);

    // u and v are tested against det before any division, so a miss costs no divide; the comparisons
    // flip with det's sign, which makes the test two-sided.
    if (det > EPSILON) {
        if (u < 0 || u > det || v < 0 || u + v > det) return false;
    } else if (det < -EPSILON) {
        if (u > 0 || u < det || v > 0 || u + v < det) return false;
    } else {
        return false;
    }
    const float t = Dot(q, e1) / det;
    if (t < 0) return false;
    if (distance) *distance = t;
    return true;
}

}  // namespace KELO
