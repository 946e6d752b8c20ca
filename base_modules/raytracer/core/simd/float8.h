#pragma once
// Eight single-precision lanes, written as maths: the traversal and triangle kernels read like their
// scalar formulas and never name an intrinsic.

#include "raytracer/core/simd/avx2.h"
#include "raytracer/core/simd/mask8.h"

#include <cstdint>

namespace KELO::Simd {

struct Float8 {
    __m256 v;

    static Float8 Broadcast(float x) { return {_mm256_set1_ps(x)}; }
    static Float8 Zero() { return {_mm256_setzero_ps()}; }
    // 32-byte aligned.
    static Float8 Load(const float* p) { return {_mm256_load_ps(p)}; }
    void Store(float* p) const { _mm256_store_ps(p, v); }
};

inline Float8 operator+(Float8 a, Float8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Float8 operator-(Float8 a, Float8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Float8 operator*(Float8 a, Float8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline Float8 operator/(Float8 a, Float8 b) { return {_mm256_div_ps(a.v, b.v)}; }
inline Float8 Fmadd(Float8 a, Float8 b, Float8 c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }   // a*b + c
inline Float8 Fmsub(Float8 a, Float8 b, Float8 c) { return {_mm256_fmsub_ps(a.v, b.v, c.v)}; }   // a*b - c
inline Float8 Fnmadd(Float8 a, Float8 b, Float8 c) { return {_mm256_fnmadd_ps(a.v, b.v, c.v)}; } // c - a*b
// Of two lanes, the second when either is NaN (the instruction's rule); the kernels order their
// operands so that a NaN never wins.
inline Float8 Min(Float8 a, Float8 b) { return {_mm256_min_ps(a.v, b.v)}; }
inline Float8 Max(Float8 a, Float8 b) { return {_mm256_max_ps(a.v, b.v)}; }

inline Float8 Abs(Float8 a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
// The magnitude of a with the sign of b.
inline Float8 CopySign(Float8 a, Float8 b)
{
    const __m256 sign = _mm256_set1_ps(-0.0f);
    return {_mm256_or_ps(_mm256_andnot_ps(sign, a.v), _mm256_and_ps(sign, b.v))};
}
// a with its sign flipped where b's sign bit is set (-0 included): a times the sign of b, exactly.
inline Float8 MulSign(Float8 a, Float8 b)
{
    return {_mm256_xor_ps(a.v, _mm256_and_ps(_mm256_set1_ps(-0.0f), b.v))};
}

// Ordered comparisons: a NaN on either side gives a clear lane.
inline Mask8 operator<(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
inline Mask8 operator<=(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
inline Mask8 operator>(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
inline Mask8 operator>=(Float8 a, Float8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
// Lanes whose sign bit is set (-0 included).
inline Mask8 SignBits(Float8 a)
{
    return {_mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(a.v), 31))};
}

// Bit k set where lane k of mask is set and lane k of a has a clear sign bit (-0 counts as set): the
// bits of AndNot(mask, SignBits(a)), without forming that mask, as only sign bits reach them.
inline std::uint32_t BitsWhereSignClear(Mask8 mask, Float8 a)
{
    return std::uint32_t(_mm256_movemask_ps(_mm256_andnot_ps(a.v, mask.v)));
}

// b where the mask is set, else a.
inline Float8 Select(Mask8 mask, Float8 a, Float8 b) { return {_mm256_blendv_ps(a.v, b.v, mask.v)}; }

}  // namespace KELO::Simd
