// Building blocks of the clipped window filters: column sums kept up to date row by row, and
// their prefix sums along the row, so that the sum over any run of columns is one
// subtraction. All sums are unsigned 32-bit and wrap modulo 2^32; a difference of two prefix
// sums is exact as long as the true sum of the window stays below 2^32. The SSE2 paths give
// the same integers as the scalar ones.
#pragma once

#include <cstdint>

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

}  // namespace tavrin
