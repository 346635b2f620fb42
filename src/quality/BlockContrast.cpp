/*
 * Measures each block in two passes, first the mean grey level and then the summed distance from
 * it, and derives both the contrast score and the area flag from that one deviation. Whole 8 x 8
 * blocks can take the SSE2 path, which must give the same numbers as the scalar loops.
 */
#include "quality/BlockContrast.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

void BlockContrast(ConstByteMap smoothed, ByteMap contrastScore, ByteMap areaBlocks) {
    const int columns = smoothed.width / 8, rows = smoothed.height / 8;
    if (smoothed.empty() || columns == 0 || rows == 0 || contrastScore.width != columns ||
        contrastScore.height != rows || areaBlocks.width != columns || areaBlocks.height != rows)
        return;
    for (int by = 0; by < rows; ++by) {
        const int y0 = 8 * by, y1 = by == rows - 1 ? smoothed.height : y0 + 8;
        for (int bx = 0; bx < columns; ++bx) {
            const int x0 = 8 * bx, x1 = bx == columns - 1 ? smoothed.width : x0 + 8;
            int sum = 0, spread = 0;
#if defined(__SSE2__)
            // Enlarged edge blocks need the scalar path: their sum is still divided by 64, so the
            // mean may not fit a byte. 225 pixels of 100 give 22500 / 64 = 351.
            if (y1 - y0 == 8 && x1 - x0 == 8) {
                // Sums of absolute differences: against 0 the sum, against the mean the spread.
                __m128i rows[8];
                __m128i total = _mm_setzero_si128();
                for (int k = 0; k < 8; ++k) {
                    rows[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(smoothed.row(y0 + k) + x0));
                    total = _mm_add_epi64(total, _mm_sad_epu8(rows[k], _mm_setzero_si128()));
                }
                sum = _mm_cvtsi128_si32(total);
                const __m128i mean = _mm_set1_epi8(static_cast<char>(sum / 64));  // at most 255
                __m128i deviation = _mm_setzero_si128();
                for (int k = 0; k < 8; ++k) deviation = _mm_add_epi64(deviation, _mm_sad_epu8(rows[k], mean));
                // Only the low lane counts: the upper eight bytes of each row are zero and would
                // add the mean itself.
                spread = _mm_cvtsi128_si32(deviation);
            } else
#endif
            {
                for (int y = y0; y < y1; ++y) {
                    const std::uint8_t *p = smoothed.row(y);
                    for (int x = x0; x < x1; ++x) sum += p[x];
                }
                const int m = sum / 64;
                for (int y = y0; y < y1; ++y) {
                    const std::uint8_t *p = smoothed.row(y);
                    for (int x = x0; x < x1; ++x) spread += std::abs(p[x] - m);
                }
            }
            const int deviation = std::min(spread / 64, 50);
            // Deviation 5 scores 25 and stays outside the area; 6 scores 30 and is inside.
            contrastScore.at(bx, by) = static_cast<std::uint8_t>(deviation * 255 / 50);
            areaBlocks.at(bx, by) = deviation > 5 ? 255 : 0;
        }
    }
}

}  // namespace tavrin
