#pragma once
// Eight vectors of eight lanes turned into eight records of eight fields: lane k of vector f becomes
// field f of record k, so that a packet's lanes are written out as whole 32-byte records.

#include "raytracer/core/simd/avx2.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/int8.h"

namespace KELO::Simd {

// The lanes' bits unchanged, as floats: integer fields travel with the float ones.
inline Float8 AsFloat(Int8 a) { return {_mm256_castsi256_ps(a.v)}; }

// rows[f] lane k and rows[k] lane f trade places.
inline void Transpose(Float8 rows[8])
{
    const __m256 t0 = _mm256_unpacklo_ps(rows[0].v, rows[1].v);
    const __m256 t1 = _mm256_unpackhi_ps(rows[0].v, rows[1].v);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2].v, rows[3].v);
    const __m256 t3 = _mm256_unpackhi_ps(rows[2].v, rows[3].v);
    const __m256 t4 = _mm256_unpacklo_ps(rows[4].v, rows[5].v);
    const __m256 t5 = _mm256_unpackhi_ps(rows[4].v, rows[5].v);
    const __m256 t6 = _mm256_unpacklo_ps(rows[6].v, rows[7].v);
    const __m256 t7 = _mm256_unpackhi_ps(rows[6].v, rows[7].v);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    rows[0].v = _mm256_permute2f128_ps(s0, s4, 0x20);
    rows[1].v = _mm256_permute2f128_ps(s1, s5, 0x20);
    rows[2].v = _mm256_permute2f128_ps(s2, s6, 0x20);
    rows[3].v = _mm256_permute2f128_ps(s3, s7, 0x20);
    rows[4].v = _mm256_permute2f128_ps(s0, s4, 0x31);
    rows[5].v = _mm256_permute2f128_ps(s1, s5, 0x31);
    rows[6].v = _mm256_permute2f128_ps(s2, s6, 0x31);
    rows[7].v = _mm256_permute2f128_ps(s3, s7, 0x31);
}

}  // namespace KELO::Simd
