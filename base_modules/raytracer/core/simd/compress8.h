#pragma once
// Lane compression of 8-wide vectors: for an 8-bit mask, the permutation that brings the set lanes to
// the front (in order) and the clear ones behind them (in order). The table is constant data.

#include "raytracer/core/simd/avx2.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/int8.h"

#include <cstdint>

namespace KELO::Simd {

struct CompressTable {
    std::uint8_t lanes[256][8];
};

constexpr CompressTable MakeCompressTable()
{
    CompressTable table{};
    for (int mask = 0; mask < 256; ++mask) {
        int out = 0;
        for (int k = 0; k < 8; ++k)
            if (mask >> k & 1) table.lanes[mask][out++] = std::uint8_t(k);
        for (int k = 0; k < 8; ++k)
            if (!(mask >> k & 1)) table.lanes[mask][out++] = std::uint8_t(k);
    }
    return table;
}

inline constexpr CompressTable COMPRESS = MakeCompressTable();

// The permutation of a mask, as lane indices.
inline Int8 CompressOrder(std::uint32_t mask)
{
    return {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(COMPRESS.lanes[mask & 0xFF])))};
}

// Lane k of the result is lane order[k] of a.
inline Float8 Permute(Float8 a, Int8 order) { return {_mm256_permutevar8x32_ps(a.v, order.v)}; }

inline Float8 LoadUnaligned(const float* p) { return {_mm256_loadu_ps(p)}; }
inline void StoreUnaligned(float* p, Float8 a) { _mm256_storeu_ps(p, a.v); }

// Lanes below count set.
inline Mask8 FirstLanes(int count)
{
    const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return {_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(count), index))};
}

}  // namespace KELO::Simd
