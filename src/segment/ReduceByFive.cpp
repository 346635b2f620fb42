#include "segment/ReduceByFive.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

int WhitenessThresholdForSpread(int spread) { return std::clamp(250 - spread, 180, 245); }

namespace {

// The sum over the crop of |v - centre|, for a centre from 0 to 255 (with centre 0, the sum
// of the grey values): sixteen pixels at a time by sums of absolute differences. Each row's
// partial sums stay far below 2^63.
std::int64_t AbsoluteDifferenceSum(ConstByteMap crop, int centre) {
    std::int64_t total = 0;
    for (int y = 0; y < crop.height; ++y) {
        const std::uint8_t *row = crop.row(y);
        int x = 0;
#if defined(__SSE2__)
        const __m128i c = _mm_set1_epi8(static_cast<char>(centre));
        __m128i sums = _mm_setzero_si128();
        for (; x + 16 <= crop.width; x += 16)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)), c));
        alignas(16) std::int64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes), sums);
        total += lanes[0] + lanes[1];
#endif
        for (; x < crop.width; ++x) total += std::abs(row[x] - centre);
    }
    return total;
}

}  // namespace

// The mean grey value, then the mean absolute deviation around it (the same integers as
// summing over a histogram).
int WhitenessThreshold(ConstByteMap crop) {
    const std::int64_t count = static_cast<std::int64_t>(crop.size());
    if (count == 0) return WhitenessThresholdForSpread(0);
    const std::int64_t mean = AbsoluteDifferenceSum(crop, 0) / count;
    const std::int64_t deviation = AbsoluteDifferenceSum(crop, static_cast<int>(mean)) / count;
    return WhitenessThresholdForSpread(static_cast<int>(deviation * 220 / 100));
}

void ReduceByFive(ConstByteMap crop, int threshold, ByteMap reduced) {
    std::vector<std::int32_t> blockSum(static_cast<std::size_t>(reduced.width));
    // Column sums of the block row's (at most five) rows first, 16-bit (at most 5 x 255), then
    // the sums of five columns; the same integers as adding pixel by pixel.
    std::vector<std::uint16_t> columnSum(static_cast<std::size_t>(crop.width));
    for (int by = 0; by < reduced.height; ++by) {
        std::fill(blockSum.begin(), blockSum.end(), 0);
        std::fill(columnSum.begin(), columnSum.end(), std::uint16_t{0});
        const int y0 = by * kReductionScale;
        const int y1 = std::min(crop.height, y0 + kReductionScale);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t *row = crop.row(y);
            int x = 0;
#if defined(__SSE2__)
            if (threshold >= 0 && threshold < 255) {
                const __m128i limit = _mm_set1_epi8(static_cast<char>(threshold)), zero = _mm_setzero_si128();
                for (; x + 16 <= crop.width; x += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
                    const __m128i bright = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, limit), zero), _mm_set1_epi8(-1));
                    const __m128i t = _mm_or_si128(v, bright);  // above the threshold: 255
                    __m128i *c = reinterpret_cast<__m128i *>(columnSum.data() + x);
                    _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), _mm_unpacklo_epi8(t, zero)));
                    _mm_storeu_si128(c + 1, _mm_add_epi16(_mm_loadu_si128(c + 1), _mm_unpackhi_epi8(t, zero)));
                }
            }
#endif
            for (; x < crop.width; ++x) {
                const int v = row[x] > threshold ? 255 : row[x];
                columnSum[x] = static_cast<std::uint16_t>(columnSum[x] + v);
            }
        }
        for (int x = 0; x < crop.width; ++x) blockSum[x / kReductionScale] += columnSum[x];
        std::uint8_t *dst = reduced.row(by);
        const int rows = y1 - y0;
        for (int bx = 0; bx < reduced.width; ++bx) {
            const int cols = std::min(crop.width, (bx + 1) * kReductionScale) - bx * kReductionScale;
            dst[bx] = static_cast<std::uint8_t>(blockSum[bx] / (rows * cols));
        }
    }
}

}  // namespace tavrin
