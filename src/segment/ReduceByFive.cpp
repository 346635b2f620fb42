#include "segment/ReduceByFive.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavrin {

int WhitenessThresholdForSpread(int spread) { return std::clamp(250 - spread, 180, 245); }

int WhitenessThreshold(ConstByteMap crop) {
    const std::int64_t count = static_cast<std::int64_t>(crop.size());
    if (count == 0) return WhitenessThresholdForSpread(0);
    std::int64_t histogram[256] = {};
    for (int y = 0; y < crop.height; ++y) {
        const std::uint8_t *row = crop.row(y);
        for (int x = 0; x < crop.width; ++x) ++histogram[row[x]];
    }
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
    for (int by = 0; by < reduced.height; ++by) {
        std::fill(blockSum.begin(), blockSum.end(), 0);
        const int y0 = by * kReductionScale;
        const int y1 = std::min(crop.height, y0 + kReductionScale);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t *row = crop.row(y);
            for (int x = 0; x < crop.width; ++x) {
                const int v = row[x] > threshold ? 255 : row[x];
                blockSum[x / kReductionScale] += v;
            }
        }
        std::uint8_t *dst = reduced.row(by);
        const int rows = y1 - y0;
        for (int bx = 0; bx < reduced.width; ++bx) {
            const int cols = std::min(crop.width, (bx + 1) * kReductionScale) - bx * kReductionScale;
            dst[bx] = static_cast<std::uint8_t>(blockSum[bx] / (rows * cols));
        }
    }
}

}  // namespace tavrin
