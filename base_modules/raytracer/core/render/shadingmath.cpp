/*
 * Computes highlight powers, tangent frames and random bounce directions without keeping any
 * state. ShininessPower leaves only the fractional part of an exponent to the fast approximation.
 * Both direction samplers build their frame on TangentOf and expect a unit vector as its axis.
 */
#include "raytracer/core/render/shadingmath.h"

#include "raytracer/core/bvh/bvhbottom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace KELO {

double FastFractionalPower(double s, double f)
{
    std::uint64_t bits;
    std::memcpy(&bits, &s, 8);
    const std::int32_t hi = std::int32_t(bits >> 32);
    // Scales the upper word, which grows roughly with the logarithm of s: 0.5 to the power 0.5
    // gives about 0.735 instead of 0.707.
    const std::int32_t powered = std::int32_t((double(hi) - 1072632447.0) * f + 1072632447.0);
    const std::uint64_t out = std::uint64_t(std::uint32_t(powered)) << 32;
    double result;
    std::memcpy(&result, &out, 8);
    return result;
}

float ShininessPower(float s, float q)
{
    if (!(q > 0)) return 1.0f;
    const double whole = std::floor(double(q));
    const double fraction = double(q) - whole;
    double result = 1, base = s;
    // Exponents beyond the integer range would never end the loop; they make any s < 1 vanish.
    std::uint64_t n = whole < 4294967296.0 ? std::uint64_t(whole) : 4294967295u;
    // For q = 5.5, n is 5 (binary 101), so the loop multiplies s and s^4.
    while (n > 0) {
        if (n & 1) result *= base;
        base *= base;
        n >>= 1;
    }
    // Skipped for whole exponents because the approximation yields about 0.97, not 1, at f = 0.
    if (fraction > 0) result *= FastFractionalPower(s, fraction);
    return float(result);
}

void TangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const float (*uv)[2], const Vector3& N,
                  Vector3& T, Vector3& B)
{
    const Vector3 dp1 = p1 - p0;
    const Vector3 dp2 = p2 - p0;
    const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
    const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
    const float det = du1 * dv2 - du2 * dv1;
    if (det != 0) {
        // Solves dp1 = T * du1 + B * dv1 and dp2 = T * du2 + B * dv2; the results are not
        // normalised.
        T = (dp1 * dv2 - dp2 * dv1) * (1.0f / det);
        B = (dp2 * du1 - dp1 * du2) * (1.0f / det);
        return;
    }
    if (N.x * N.x + N.y * N.y > 0.0001f)
        B = Normalise(Vector3{N.y, -N.x, 0});
    else
        B = Normalise(Vector3{-N.z, 0, N.x});
    T = Cross(B, N);
}

Vector3 TangentOf(const Vector3& v)
{
    // Near the z axis this vector would shrink towards zero, hence the other choice below.
    if (v.x * v.x + v.y * v.y > 0.0001f) return Normalise(Vector3{v.y, -v.x, 0});
    return Normalise(Vector3{-v.z, 0, v.x});
}

Vector3 SampleCosine(const Vector3& n, float u1, float u2)
{
    // The square root spreads points evenly over the unit disc; u1 = 0.25 gives radius 0.5 and
    // height 0.866 along n.
    const float rho = std::sqrt(u1);
    const float phi = 2 * std::numbers::pi_v<float> * u2;
    const Vector3 t = TangentOf(n);
    const Vector3 b = Cross(t, n);
    return b * (rho * std::sin(phi)) + t * (rho * std::cos(phi)) + n * std::sqrt(std::max(0.0f, 1 - rho * rho));
}

Vector3 SamplePhong(const Vector3& R, float q, float u1, float u2, float& density)
{
    const float cosTheta = std::pow(u2, 1.0f / (q + 1));
    const float sinTheta = std::sqrt(std::max(0.0f, 1 - std::pow(u2, 2.0f / (q + 1))));
    const float phi = 2 * std::numbers::pi_v<float> * u1;
    const float x = std::cos(phi) * sinTheta, y = std::sin(phi) * sinTheta, z = cosTheta;
    const Vector3 t = TangentOf(R);
    // For q = 1 and u2 = 0.25, cosTheta is 0.5 and the density about 0.159; u2 = 0 with positive q
    // gives density 0.
    density = std::pow(cosTheta, q) * (q + 1) / (2 * std::numbers::pi_v<float>);
    return Normalise(Cross(t, R) * x + t * y + R * z);
}

}  // namespace KELO
