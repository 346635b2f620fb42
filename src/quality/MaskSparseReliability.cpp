/*
 * Replaces each reliability by the mean of the reliable values around it, or masks the pixel when
 * too few are found. Running column sums and counts move down the map, and a second pair slides
 * along each row, as in the window sums of the direction estimate.
 */
#include "quality/MaskSparseReliability.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/OrientationTables.h"

namespace tavrin {

void MaskSparseReliability(ByteMap direction, ByteMap reliability, int radius) {
    if (direction.empty() || reliability.width != direction.width || reliability.height != direction.height) return;
    const int w = direction.width, h = direction.height;
    const int r = std::max(radius, 0);
    const int side = 2 * r + 1;
    const int needed = side * side * 3 / 4;
    constexpr int kReliableBelow = 220;

    // Running column sums and counts of the reliable values over the rows y - r .. y + r.
    const std::vector<std::uint8_t> before(reliability.data, reliability.data + reliability.size());
    std::vector<std::int32_t> columnSum(static_cast<std::size_t>(w), 0), columnCount(static_cast<std::size_t>(w), 0);
    // Reads the copy because a row leaving the window has already been overwritten in the map;
    // subtracting its new values would not cancel what was added.
    auto addRow = [&](int y, int sign) {
        const std::uint8_t *p = before.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            if (p[x] < kReliableBelow) {
                columnSum[x] += sign * p[x];
                columnCount[x] += sign;
            }
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) addRow(y, 1);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h) addRow(y + r, 1);
            if (y - r - 1 >= 0) addRow(y - r - 1, -1);
        }
        std::int32_t sum = 0, count = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x) {
            sum += columnSum[x];
            count += columnCount[x];
        }
        std::uint8_t *d = direction.row(y);
        std::uint8_t *rel = reliability.row(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w) {
                    sum += columnSum[x + r];
                    count += columnCount[x + r];
                }
                if (x - r - 1 >= 0) {
                    sum -= columnSum[x - r - 1];
                    count -= columnCount[x - r - 1];
                }
            }
            // The threshold does not shrink at the borders: for radius 5 a corner window holds
            // only 36 pixels against 90 needed, so corners are masked.
            if (count < needed) {
                rel[x] = 254;
                d[x] |= kMaskedBit;
            } else {
                // All summed values are below 220, so the mean is too and fits the byte.
                rel[x] = static_cast<std::uint8_t>(sum / count);
            }
        }
    }
}

}  // namespace tavrin
