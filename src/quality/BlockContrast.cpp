#include "quality/BlockContrast.h"

#include <algorithm>
#include <cstdlib>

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
            int sum = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t *p = smoothed.row(y);
                for (int x = x0; x < x1; ++x) sum += p[x];
            }
            const int mean = sum / 64;
            int spread = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t *p = smoothed.row(y);
                for (int x = x0; x < x1; ++x) spread += std::abs(p[x] - mean);
            }
            const int deviation = std::min(spread / 64, 50);
            contrastScore.at(bx, by) = static_cast<std::uint8_t>(deviation * 255 / 50);
            areaBlocks.at(bx, by) = deviation > 5 ? 255 : 0;
        }
    }
}

}  // namespace tavrin
