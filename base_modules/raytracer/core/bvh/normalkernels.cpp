// Unit normals eight at a time, for the hits of a stream. Every formula is Normalise's (bvhbottom.cpp)
// in the same order of operations: this file is compiled without contraction into fused multiply-adds,
// and square roots and quotients are correctly rounded in both.
#include "raytracer/core/bvh/leafkernels.h"

#include "raytracer/core/bvh/bvhbottom.h"
#include "raytracer/core/simd/compress8.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/mask8.h"
#include "raytracer/core/simd/shading8.h"

namespace KELO {

constexpr std::uint32_t LANES = 8;

void NormaliseAll(float* x, float* y, float* z, std::uint32_t count)
{
    using Simd::Float8;
    const Float8 low = Float8::Broadcast(1e-30f), high = Float8::Broadcast(1e30f);
    const Float8 one = Float8::Broadcast(1.0f);
    std::uint32_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        const Float8 vx = Simd::LoadUnaligned(x + i), vy = Simd::LoadUnaligned(y + i), vz = Simd::LoadUnaligned(z + i);
        const Float8 squared = vx * vx + vy * vy + vz * vz;
        // Tiny, huge or non-finite lengths take Normalise's scaled path.
        const std::uint32_t scaled = ((squared > low) & (squared < high)).Bits() ^ 0xFFu;
        Vector3 exceptions[LANES];
        for (std::uint32_t lanes = scaled; lanes; lanes &= lanes - 1) {
            const std::uint32_t k = i + std::uint32_t(__builtin_ctz(lanes));
            exceptions[k - i] = Normalise({x[k], y[k], z[k]});
        }
        const Float8 inverse = one / Simd::Sqrt(squared);
        Simd::StoreUnaligned(x + i, vx * inverse);
        Simd::StoreUnaligned(y + i, vy * inverse);
        Simd::StoreUnaligned(z + i, vz * inverse);
        for (std::uint32_t lanes = scaled; lanes; lanes &= lanes - 1) {
            const std::uint32_t k = i + std::uint32_t(__builtin_ctz(lanes));
            x[k] = exceptions[k - i].x;
            y[k] = exceptions[k - i].y;
            z[k] = exceptions[k - i].z;
        }
    }
    for (; i < count; ++i) {
        const Vector3 n = Normalise({x[i], y[i], z[i]});
        x[i] = n.x;
        y[i] = n.y;
        z[i] = n.z;
    }
}

}  // namespace KELO
