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

int WhitenessThreshold(ConstByteMap crop) {
    const std::int64_t count = static_cast<std::int64_t>(crop.size());
    if (count == 0) return WhitenessThresholdForSpread(0);
    // Four partial histograms by column modulo 4, so that runs of one grey value (white
    // paper) do not wait on one counter; each counts at most ceil(width / 4) * height pixels,
    // below 2^32 for any crop of the source.
    std::uint32_t part[4][256] = {};
    for (int y = 0; y < crop.height; ++y) {
        const std::uint8_t *row = crop.row(y);
        int x = 0;
        for (; x + 4 <= crop.width; x += 4) {
            ++part[0][row[x]];
            ++part[1][row[x + 1]];
            ++part[2][row[x + 2]];
            ++part[3][row[x + 3]];
        }
        for (; x < crop.width; ++x) ++part[x & 3][row[x]];
    }
    std::int64_t histogram[256];
    for (int v = 0; v < 256; ++v)
        histogram[v] = static_cast<std::int64_t>(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
    std::int64_t sum = 0;
    for (int v = 0; v < 256; ++v) sum += histogram[v] * v;
    const std::int64_t mean = sum / count;
    std::int64_t deviationSum = 0;
    for (int v = 0; v < 256; ++v) deviationSum += histogram[v] * std::llabs(v - mean);
    const std::int64_t deviation = deviationSum / count;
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
