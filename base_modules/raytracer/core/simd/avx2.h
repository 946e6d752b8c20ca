#pragma once
// The one door to the AVX2 and FMA intrinsics. Only the kernel sources listed in this library's
// CMakeLists.txt are compiled with -mavx2 -mfma; any other file that includes simd/ stops here, so
// that no vector code can end up in a function the baseline program shares.

#if !defined(__AVX2__) || !defined(__FMA__)
#error "simd/ belongs to the ray tracer's kernel sources, which are compiled with -mavx2 -mfma"
#endif

#include <immintrin.h>
