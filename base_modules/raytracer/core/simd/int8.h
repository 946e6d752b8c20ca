#pragma once
// Eight 32-bit integer lanes: triangle positions and ray references.

#include "raytracer/core/simd/avx2.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/mask8.h"

#include <cstdint>

namespace KELO::Simd {

struct Int8 {
    __m256i v;

    static Int8 Broadcast(std::uint32_t x) { return {_mm256_set1_epi32(int(x))}; }
    static Int8 Load(const std::uint32_t* p) { return {_mm256_load_si256(reinterpret_cast<const __m256i*>(p))}; }
    void Store(std::uint32_t* p) const { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
};

// Lane k = the float at base + byteOffsets[k] bytes: one field of eight ray records at once.
inline Float8 Gather(const float* base, Int8 byteOffsets)
{
    return {_mm256_i32gather_ps(base, byteOffsets.v, 1)};
}

// b where the mask is set, else a.
inline Int8 Select(Mask8 mask, Int8 a, Int8 b)
{
    return {_mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(a.v), _mm256_castsi256_ps(b.v), mask.v))};
}

}  // namespace KELO::Simd
