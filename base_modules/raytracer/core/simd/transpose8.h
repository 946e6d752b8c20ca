#pragma once
// Eight vectors of eight lanes turned into eight records of eight fields: lane k of vector f becomes
// field f of record k, so that a packet's lanes are written out as whole 32-byte records.

#include "raytracer/core/simd/avx2.h"
#include "raytracer/core/simd/float8.h"
#include "raytracer/core/simd/int8.h"

#include <cstdint>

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

// The first three floats of eight 16-byte groups, group k at bytes + offsets[k], as three vectors of
// eight lanes: x, y and z of eight records loaded whole (two per load into each half) and transposed,
// where gathers would fetch them one float at a time.
inline void LoadTransposed3(const char* bytes, const std::uint32_t offsets[8], Float8& x, Float8& y, Float8& z)
{
    auto pair = [&](int k) {
        const __m128 lo = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + offsets[k]));
        const __m128 hi = _mm_loadu_ps(reinterpret_cast<const float*>(bytes + offsets[k + 4]));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    };
    const __m256 r0 = pair(0), r1 = pair(1), r2 = pair(2), r3 = pair(3);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);   // x0 x1 y0 y1 | x4 x5 y4 y5
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);   // z0 z1 .. .. | z4 z5 .. ..
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);   // x2 x3 y2 y3 | x6 x7 y6 y7
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);   // z2 z3 .. .. | z6 z7 .. ..
    x.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    y.v = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    z.v = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
}

}  // namespace KELO::Simd
