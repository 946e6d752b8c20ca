#pragma once
// What the shading kernels need beyond the traversal's lanes: square roots of eight floats, and four
// doubles for the highlight powers, which are taken in double precision as the scalar shading does.

#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/int8.h"

namespace KELO::Simd {

// Eight positions from p (any alignment).
inline Int8 LoadUnaligned(const std::uint32_t* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
// Bit k set when byte k of the eight at p (any alignment) is nonzero.
inline std::uint32_t NonzeroBytes(const std::uint8_t* p)
{
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return std::uint32_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())) & 0xFF);
}
// Lane k = a[k] x k, for byte offsets of records of that size.
inline Int8 Scale(Int8 a, std::uint32_t k) { return {_mm256_mullo_epi32(a.v, _mm256_set1_epi32(int(k)))}; }

// Correctly rounded, as the scalar square root.
inline Float8 Sqrt(Float8 a) { return {_mm256_sqrt_ps(a.v)}; }

struct Double4 {
    __m256d v;

    static Double4 Broadcast(double x) { return {_mm256_set1_pd(x)}; }
    // The lower (half 0) or upper (half 1) four lanes of a, exactly.
    static Double4 Widen(Float8 a, int half)
    {
        return {_mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(a.v) : _mm256_extractf128_ps(a.v, 1))};
    }
};

inline Double4 operator*(Double4 a, Double4 b) { return {_mm256_mul_pd(a.v, b.v)}; }

// Two groups of four doubles rounded to floats (to nearest), lo in the lower lanes.
inline Float8 Narrow(Double4 lo, Double4 hi)
{
    return {_mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo.v)), _mm256_cvtpd_ps(hi.v), 1)};
}

}  // namespace KELO::Simd
