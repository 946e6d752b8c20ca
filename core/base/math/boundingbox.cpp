/*
 * Grows, measures and transforms axis-aligned boxes, and intersects them with rays. IntersectRay
 * asks Slab for the parameter range between the two planes of each axis and narrows one running
 * range by the results; the caller's interval is compared only at the end. SurfaceArea and
 * Transform test for emptiness first, because the FLT_MAX sentinels of a fresh box cannot be used
 * as coordinates.
 */
#include "base/math/boundingbox.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace KELO {

BoundingBox& BoundingBox::Extend(const BoundingBox& other)
{
    min = {std::min(min.x, other.min.x), std::min(min.y, other.min.y), std::min(min.z, other.min.z)};
    max = {std::max(max.x, other.max.x), std::max(max.y, other.max.y), std::max(max.z, other.max.z)};
    return *this;
}

float BoundingBox::SurfaceArea() const
{
    if (IsEmpty()) return 0;
    const Vector3 d = max - min;
    return 2 * (d.x * d.y + d.y * d.z + d.z * d.x);
}

BoundingBox BoundingBox::Transform(const Matrix4& matrix) const
{
    if (IsEmpty()) return *this;
    BoundingBox result;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner pick the maximum on x, y and z: corner 5 is (max.x, min.y,
        // max.z).
        const Vector3 p{corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z};
        const Vector3 t = matrix.TransformPoint(p);
        result.min = {std::min(result.min.x, t.x), std::min(result.min.y, t.y), std::min(result.min.z, t.z)};
        result.max = {std::max(result.max.x, t.x), std::max(result.max.y, t.y), std::max(result.max.z, t.z)};
    }
    return result;
}

namespace {

// The parameters at which the ray crosses the box's two planes on one axis, nearer first; false when
// the ray runs parallel to them outside the box.
bool Slab(float origin, float direction, float low, float high, float& nearT, float& farT)
{
    if (direction == 0) {
        // An unbounded range leaves the decision to the other axes.
        nearT = -FLT_MAX;
        farT = FLT_MAX;
        return low <= origin && origin <= high;
    }
    const float inverse = 1 / direction;
    // A negative direction meets the high plane first: origin 5, direction -2 and planes 1 and 3
    // give nearT 1 and farT 2.
    const bool flip = std::signbit(inverse);
    nearT = ((flip ? high : low) - origin) * inverse;
    farT = ((flip ? low : high) - origin) * inverse;
    return true;
}

}  // namespace

bool BoundingBox::IntersectRay(const Ray& ray, float minT, float maxT, float* entry) const
{
    float enter, exit;
    if (!Slab(ray.origin.x, ray.direction.x, min.x, max.x, enter, exit)) return false;
    const float origins[] = {ray.origin.y, ray.origin.z};
    const float directions[] = {ray.direction.y, ray.direction.z};
    const float lows[] = {min.y, min.z};
    const float highs[] = {max.y, max.z};
    for (int axis = 0; axis < 2; ++axis) {
        float nearT, farT;
        if (!Slab(origins[axis], directions[axis], lows[axis], highs[axis], nearT, farT)) return false;
        if (enter > farT || exit < nearT) return false;
        enter = std::max(enter, nearT);
        exit = std::min(exit, farT);
    }
    if (!(maxT > enter && minT < exit)) return false;
    // Not clamped to minT: for an origin inside the box this is the negative parameter behind it.
    if (entry) *entry = enter;
    return true;
}

}  // namespace KELO
