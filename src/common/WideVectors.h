// 256-bit integer vector instructions (AVX2) for the innermost loops, chosen at run time.
//
// The library is built for the baseline x86-64 instruction set (SSE2); functions marked
// TAVRIN_WIDE are compiled for AVX2 as well and are called only after WideVectorsAvailable()
// said yes. Every such function has a 128-bit twin that gives bit for bit the same results,
// so which one runs changes nothing but the speed.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__SSE2__)
#define TAVRIN_HAS_WIDE 1
#define TAVRIN_WIDE __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define TAVRIN_HAS_WIDE 0
#define TAVRIN_WIDE
#endif

namespace tavrin {

// Whether this processor and operating system run AVX2 code (asked once per process), and
// not switched off by setting TAVRIN_NO_WIDE_VECTORS in the environment (for comparing the
// two forms). Always false in builds without the wide functions.
bool WideVectorsAvailable();

// Which form of a stage with both forms runs. kWide is taken only where
// WideVectorsAvailable(); elsewhere the baseline form runs whatever is asked.
enum class VectorForm { kBaseline, kWide };
inline VectorForm PreferredVectorForm() { return WideVectorsAvailable() ? VectorForm::kWide : VectorForm::kBaseline; }

}  // namespace tavrin
