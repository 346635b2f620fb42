// Building blocks of the clipped window filters: column sums kept up to date row by row, and
// their prefix sums along the row, so that the sum over any run of columns is one
// subtraction. All sums are unsigned 32-bit and wrap modulo 2^32; a difference of two prefix
// sums is exact as long as the true sum of the window stays below 2^32. The SSE2 paths give
// the same integers as the scalar ones.
#pragma once

#include <cstdint>

#include "common/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

// column[x] += enter[x] - leave[x] for 0 <= x < width; either row may be absent.
inline void UpdateColumnSums(std::uint32_t *column, const std::uint8_t *enter, const std::uint8_t *leave, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        __m128i in = enter ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(enter + x)) : zero;
        __m128i out = leave ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(leave + x)) : zero;
        // Differences -255..255 as 16-bit, then sign-extended to 32 bits.
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(out, zero));
        const __m128i d[4] = {_mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16), _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16),
                              _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16), _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16)};
        for (int k = 0; k < 4; ++k) {
            __m128i *c = reinterpret_cast<__m128i *>(column + x + 4 * k);
            _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), d[k]));
        }
    }
#endif
    for (; x < width; ++x) column[x] += static_cast<std::uint32_t>(enter ? enter[x] : 0) - (leave ? leave[x] : 0u);
}

// prefix[0] = 0 and prefix[x + 1] = prefix[x] + column[x] for 0 <= x < width.
inline void PrefixSums(const std::uint32_t *column, std::uint32_t *prefix, int width) {
    prefix[0] = 0;
    int x = 0;
    std::uint32_t running = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + x));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi32(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + x + 1), v);
        carry = _mm_shuffle_epi32(v, 0xFF);
    }
    running = static_cast<std::uint32_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; x < width; ++x) {
        running += column[x];
        prefix[x + 1] = running;
    }
}

#if defined(__SSE2__)
// High halves of the 32 x 32-bit products of every lane of a with the multiplier m (m in
// every lane).
inline __m128i MultiplyHigh(__m128i a, __m128i m) {
    const __m128i even = _mm_mul_epu32(a, m);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), m);
    const __m128i highDwords = _mm_set_epi32(-1, 0, -1, 0);
    return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, highDwords));
}
#endif

#if TAVRIN_HAS_WIDE
// The 256-bit forms of the three above: the same integers, 32 columns (column sums), 8
// (prefix sums) or 8 lanes (multiply) at a time. TAVRIN_WIDE callers only.
TAVRIN_WIDE inline void UpdateColumnSumsWide(std::uint32_t *column, const std::uint8_t *enter, const std::uint8_t *leave,
                                             int width) {
    int x = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 16 <= width; x += 16) {
        const __m256i in = enter ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(enter + x))) : zero;
        const __m256i out = leave ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(leave + x))) : zero;
        const __m256i d = _mm256_sub_epi16(in, out);  // -255..255
        __m256i *c0 = reinterpret_cast<__m256i *>(column + x);
        __m256i *c1 = reinterpret_cast<__m256i *>(column + x + 8);
        _mm256_storeu_si256(c0, _mm256_add_epi32(_mm256_loadu_si256(c0), _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d))));
        _mm256_storeu_si256(c1, _mm256_add_epi32(_mm256_loadu_si256(c1), _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1))));
    }
    for (; x < width; ++x) column[x] += static_cast<std::uint32_t>(enter ? enter[x] : 0) - (leave ? leave[x] : 0u);
}

TAVRIN_WIDE inline void PrefixSumsWide(const std::uint32_t *column, std::uint32_t *prefix, int width) {
    prefix[0] = 0;
    int x = 0;
    __m256i carry = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    for (; x + 8 <= width; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(column + x));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);  // carried into the high half
        v = _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        v = _mm256_add_epi32(v, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(prefix + x + 1), v);
        carry = _mm256_permutevar8x32_epi32(v, last);
    }
    std::uint32_t running = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry));
    for (; x < width; ++x) {
        running += column[x];
        prefix[x + 1] = running;
    }
}

TAVRIN_WIDE inline __m256i MultiplyHighWide(__m256i a, __m256i m) {
    const __m256i even = _mm256_mul_epu32(a, m);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), m);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}
#endif

}  // namespace tavrin
