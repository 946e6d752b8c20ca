#pragma once
// Eight lane flags as the comparisons of Float8 give them: every bit of a lane set or clear.

#include "raytracer/core/simd/avx2.h"

#include <cstdint>

namespace KELO::Simd {

struct Mask8 {
    __m256 v;

    static Mask8 None() { return {_mm256_setzero_ps()}; }
    static Mask8 All() { return {_mm256_castsi256_ps(_mm256_set1_epi32(-1))}; }
    // Lane k set when bit k of bits is.
    static Mask8 FromBits(std::uint32_t bits)
    {
        const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        const __m256i set = _mm256_and_si256(_mm256_set1_epi32(int(bits)), lanes);
        return {_mm256_castsi256_ps(_mm256_cmpeq_epi32(set, lanes))};
    }

    // Bit k set for lane k.
    std::uint32_t Bits() const { return std::uint32_t(_mm256_movemask_ps(v)); }
    bool Any() const { return _mm256_movemask_ps(v) != 0; }
    int Count() const { return __builtin_popcount(unsigned(_mm256_movemask_ps(v))); }
};

inline Mask8 operator&(Mask8 a, Mask8 b) { return {_mm256_and_ps(a.v, b.v)}; }
inline Mask8 operator|(Mask8 a, Mask8 b) { return {_mm256_or_ps(a.v, b.v)}; }
// a and not b.
inline Mask8 AndNot(Mask8 a, Mask8 b) { return {_mm256_andnot_ps(b.v, a.v)}; }

}  // namespace KELO::Simd
