// Camera ray directions, eight samples at a time. Every formula is the scalar camera's
// (raytracercamera.cpp, cameras.cpp) in the same order of operations: this file is compiled without
// contraction into fused multiply-adds, and square roots and quotients are correctly rounded in both.

#include "raytracer/core/render/camerakernels.h"

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/mask8.h"
#include "raytracer/core/simd/shading8.h"

#include <limits>

namespace KELO {

namespace {

using Simd::Float8;
using Simd::Mask8;

constexpr std::uint32_t LANES = 8;

Float8 B(float x) { return Float8::Broadcast(x); }

}  // namespace

void UnprojectSamples(Unprojection kind, const Matrix4& inverseViewProjection, const Vector3& eye,
                      const SamplePoint* samples, std::uint32_t count, float width, float height, Vector3* directions)
{
    const float* m = inverseViewProjection.m;
    const Float8 w = B(width), h = B(height), one = B(1.0f), two = B(2.0f), half = B(0.5f), zero = Float8::Zero();
    const Float8 infinity = B(std::numeric_limits<float>::infinity());
    for (std::uint32_t first = 0; first < count; first += LANES) {
        const std::uint32_t n = count - first < LANES ? count - first : LANES;
        alignas(32) float xs[LANES], ys[LANES];
        for (std::uint32_t k = 0; k < LANES; ++k) {
            const SamplePoint& s = samples[first + (k < n ? k : n - 1)];
            xs[k] = s.x, ys[k] = s.y;
        }
        const Float8 x = Float8::Load(xs), y = Float8::Load(ys);
        Float8 a, b;
        if (kind == Unprojection::BASE) {
            a = two * x / w - one;
            b = one - two * y / h;
        } else {
            a = (x / w - half) * two;
            b = (half - y / h) * two;
        }
        const Float8 qx = a * B(m[0]) + b * B(m[4]) + B(m[8]) + B(m[12]);
        const Float8 qy = a * B(m[1]) + b * B(m[5]) + B(m[9]) + B(m[13]);
        const Float8 qz = a * B(m[2]) + b * B(m[6]) + B(m[10]) + B(m[14]);
        const Float8 qw = a * B(m[3]) + b * B(m[7]) + B(m[11]) + B(m[15]);
        // 1 / w, but 1 where w is 0 and, for the pinhole, where it is not finite (a NaN w takes the
        // quotient in the base, as its w != 0 does).
        Mask8 takeOne = (qw >= zero) & (qw <= zero);
        if (kind == Unprojection::PINHOLE) takeOne = takeOne | Simd::AndNot(Mask8::All(), Simd::Abs(qw) < infinity);
        const Float8 inverseW = Simd::Select(takeOne, one / qw, one);
        const Float8 vx = qx * inverseW - B(eye.x), vy = qy * inverseW - B(eye.y), vz = qz * inverseW - B(eye.z);
        const Float8 squared = vx * vx + vy * vy + vz * vz;
        const Float8 inverse = one / Simd::Sqrt(squared);
        alignas(32) float ux[LANES], uy[LANES], uz[LANES];
        (vx * inverse).Store(ux), (vy * inverse).Store(uy), (vz * inverse).Store(uz);
        const std::uint32_t inlineLanes = ((squared > B(1e-30f)) & (squared < B(1e30f))).Bits();
        if ((inlineLanes & ((1u << n) - 1)) != (1u << n) - 1) {
            // Tiny, huge or not finite: Normalise's own way.
            alignas(32) float rx[LANES], ry[LANES], rz[LANES];
            vx.Store(rx), vy.Store(ry), vz.Store(rz);
            for (std::uint32_t k = 0; k < n; ++k) {
                if (inlineLanes >> k & 1) continue;
                const Vector3 u = Normalise(Vector3{rx[k], ry[k], rz[k]});
                ux[k] = u.x, uy[k] = u.y, uz[k] = u.z;
            }
        }
        for (std::uint32_t k = 0; k < n; ++k) directions[first + k] = Vector3{ux[k], uy[k], uz[k]};
    }
}

}  // namespace KELO
