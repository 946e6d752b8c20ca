#pragma once
// The small formulas that Whitted shading and path tracing share: highlight powers, the tangent frame
// of a bump-mapped triangle, and the direction samplers of diffuse and glossy bounces.

#include "base/math/vector3.h"
#include "raytracer/core/bvh/bvhbottom.h"

#include <cmath>

namespace KELO {

// v at unit length: the common case inline, with Normalise's own arithmetic (so the result is
// Normalise's), and Normalise itself for the rest (tiny, huge or not finite).
inline Vector3 UnitLength(const Vector3& v)
{
    const float squared = Dot(v, v);
    if (squared > 1e-30f && squared < 1e30f) return v * (1.0f / std::sqrt(squared));
    return Normalise(v);
}

// s to the power q: the integer part of q by repeated squaring, the fractional part by the fast
// approximation on the upper 32 bits of the double (exact 1 when q has no fractional part).
float ShininessPower(float s, float q);
// The fast approximation alone: s^f for 0 <= f < 1.
double FastFractionalPower(double s, double f);

// Tangent T and bitangent B of the triangle p0, p1, p2 with texture coordinates uv, for the shading
// normal N; a triangle whose texture coordinates do not span a plane gets any frame around N.
void TangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const float (*uv)[2], const Vector3& N,
                  Vector3& T, Vector3& B);

// A unit vector perpendicular to v.
Vector3 TangentOf(const Vector3& v);
// A cosine-distributed direction around the unit normal n from two uniform numbers.
Vector3 SampleCosine(const Vector3& n, float u1, float u2);
// A Phong-lobe direction around the unit mirror direction R with exponent q; density receives its
// probability density.
Vector3 SamplePhong(const Vector3& R, float q, float u1, float u2, float& density);

}  // namespace KELO
