/*
 * Counts pixels and sums coordinates per label in one pass over the image, then walks the table to
 * clear small basins and turn the sums into centres.
 */
#include "segment/RegionStatistics.h"

#include <cstdint>

namespace tavrin {

std::vector<RegionRecord> RegionStatistics(ConstInt32Map labels, int basinCount) {
    const int w = labels.width, h = labels.height;
    std::vector<RegionRecord> table(static_cast<std::size_t>(basinCount) + 1);
    // The sums need 64 bits: 300 x 300 pixels around row 30000 already add up to 2.7e9.
    std::vector<std::int64_t> rowSum(table.size(), 0), colSum(table.size(), 0);
    for (int y = 0; y < h; ++y) {
        const std::int32_t *row = labels.row(y);
        for (int x = 0; x < w; ++x) {
            const std::int32_t v = row[x];
            if (v <= 0 || v > basinCount) continue;
            ++table[v].PixelCount;
            table[v].Label = v;
            rowSum[v] += y;
            colSum[v] += x;
        }
    }
    const float minimum = 0.05f * static_cast<float>(w) * static_cast<float>(h);
    for (int v = 1; v <= basinCount; ++v) {
        RegionRecord &r = table[v];
        if (static_cast<float>(r.PixelCount) < minimum) {
            // Clearing also zeroes Label, which is how orientation and grouping know to skip the
            // entry. In a 100 x 60 image the minimum is 300 pixels.
            r = RegionRecord{};
        } else if (r.PixelCount != 0) {
            r.MeanRow = static_cast<float>(static_cast<double>(rowSum[v]) / r.PixelCount);
            r.MeanCol = static_cast<float>(static_cast<double>(colSum[v]) / r.PixelCount);
        }
    }
    return table;
}

}  // namespace tavrin
