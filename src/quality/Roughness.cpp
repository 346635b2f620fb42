/*
 * Rates each block of a direction map by the mean angle between its own direction and those of the
 * blocks around it.
 */
#include "quality/Roughness.h"

#include <algorithm>

#include "quality/Disagreement.h"

namespace tavrin {

void Roughness(ConstByteMap blockMap, ByteMap out) {
    if (blockMap.empty() || out.width != blockMap.width || out.height != blockMap.height) return;
    const int w = blockMap.width, h = blockMap.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int code = blockMap.at(x, y);
            int sum = 0, count = 0;
            if (code < 120)
                for (int j = std::max(y - 1, 0); j <= std::min(y + 1, h - 1); ++j)
                    for (int i = std::max(x - 1, 0); i <= std::min(x + 1, w - 1); ++i) {
                        const int other = blockMap.at(i, j);
                        if ((i == x && j == y) || other >= 120) continue;
                        sum += DirectionDifference(code, other);
                        ++count;
                    }
            // The division truncates: differences 3, 4 and 4 give 11 / 3 = 3. Without a counted
            // neighbour count is 0, and the test keeps it from being the divisor.
            out.at(x, y) = static_cast<std::uint8_t>(count ? sum / count : 0);
        }
}

}  // namespace tavrin
