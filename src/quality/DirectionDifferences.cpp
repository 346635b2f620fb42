/*
 * Compares the image pixel at each even row and column with its eight neighbours and stores four
 * bytes for it, one per pair of opposite neighbours. The output is cleared first, so masked
 * pixels, row 0, column 0 and calls with mismatched sizes end as zeros. With SSE2 the rows go
 * eight pixels at a time and the scalar loop finishes the columns left over; without it the scalar
 * loop does the whole row. Both paths have to produce the same bytes.
 */
#include "quality/DirectionDifferences.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

void DirectionDifferences(ConstByteMap image, ConstByteMap mask, ByteMap differences) {
    if (differences.empty()) return;
    std::fill_n(differences.data, differences.size(), std::uint8_t{0});
    const int hw = mask.width, hh = mask.height;
    if (mask.empty() || differences.width != kDifferenceTerms * hw || differences.height != hh ||
        image.width < 2 * hw || image.height < 2 * hh)
        return;
    // Row 0 is left out because it would need image row -1; the last row reads image row 2 * hh -
    // 1, which the size check guarantees.
    for (int y = 1; y <= hh - 1; ++y) {
        const std::uint8_t *up = image.row(2 * y - 1), *c = image.row(2 * y), *down = image.row(2 * y + 1);
        const std::uint8_t *m = mask.row(y);
        std::uint8_t *out = differences.row(y);
        int x = 1;
#if defined(__SSE2__)
        // Eight half-resolution pixels at a time in 16-bit lanes: the even bytes of a row are
        // the centre columns, its odd bytes the columns beside them.
        const __m128i low = _mm_set1_epi16(0xFF);
        auto centre = [&](const std::uint8_t *row) {
            return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * x)), low);
        };
        auto right = [&](const std::uint8_t *row) {
            return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * x)), 8);
        };
        // Loading two bytes earlier puts column 2x - 1 in the high byte of lane x, where the shift
        // picks it up.
        auto left = [&](const std::uint8_t *row) {
            return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 2 * x - 2)), 8);
        };
        // SSE2 has no 16-bit absolute value, so the larger of d and -d is taken.
        auto distance = [](__m128i a, __m128i b) {
            const __m128i d = _mm_sub_epi16(a, b);
            return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
        };
        for (; x + 8 <= hw; x += 8) {
            const __m128i v = centre(c);
            const __m128i t0 = _mm_srli_epi16(_mm_add_epi16(distance(v, left(c)), distance(v, right(c))), 1);
            const __m128i t1 = _mm_srli_epi16(_mm_add_epi16(distance(v, left(up)), distance(v, right(down))), 1);
            const __m128i t2 = _mm_srli_epi16(_mm_add_epi16(distance(v, centre(up)), distance(v, centre(down))), 1);
            const __m128i t3 = _mm_srli_epi16(_mm_add_epi16(distance(v, right(up)), distance(v, left(down))), 1);
            // As signed bytes, mask values from 128 up are negative, so this matches the scalar
            // test.
            const __m128i masked = _mm_cmplt_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(m + x)), _mm_setzero_si128());
            const __m128i keep = _mm_andnot_si128(_mm_unpacklo_epi8(masked, masked), _mm_set1_epi16(-1));
            // Each term is at most 255, so two share a lane; the unpacking below then puts t0, t1,
            // t2, t3 of each pixel in sequence.
            const __m128i w01 = _mm_and_si128(_mm_or_si128(t0, _mm_slli_epi16(t1, 8)), keep);
            const __m128i w23 = _mm_and_si128(_mm_or_si128(t2, _mm_slli_epi16(t3, 8)), keep);
            __m128i *d = reinterpret_cast<__m128i *>(out + kDifferenceTerms * x);
            _mm_storeu_si128(d, _mm_unpacklo_epi16(w01, w23));
            _mm_storeu_si128(d + 1, _mm_unpackhi_epi16(w01, w23));
        }
#endif
        for (; x <= hw - 1; ++x) {
            if (m[x] >= 128) continue;
            const int cx = 2 * x, v = c[cx];
            std::uint8_t *d = out + kDifferenceTerms * x;
            // With v = 100 and neighbours 90 and 121 this gives (10 + 21) >> 1 = 15.
            d[0] = static_cast<std::uint8_t>((std::abs(v - c[cx - 1]) + std::abs(v - c[cx + 1])) >> 1);
            d[1] = static_cast<std::uint8_t>((std::abs(v - up[cx - 1]) + std::abs(v - down[cx + 1])) >> 1);
            d[2] = static_cast<std::uint8_t>((std::abs(v - up[cx]) + std::abs(v - down[cx])) >> 1);
            d[3] = static_cast<std::uint8_t>((std::abs(v - up[cx + 1]) + std::abs(v - down[cx - 1])) >> 1);
        }
    }
}

}  // namespace tavrin
