/*
 * Averages each block's 4 x 4 reliability pixels, turns the mean into a clarity byte and clears
 * area blocks that are too unclear. Area blocks are only removed, so areaBlocks must be filled
 * beforehand.
 */
#include "quality/BlockClarity.h"

#include <algorithm>

namespace tavrin {

void BlockClarity(ConstByteMap reliabilityMean, ByteMap clarityScore, ByteMap areaBlocks) {
    const int columns = clarityScore.width, rows = clarityScore.height;
    if (clarityScore.empty() || areaBlocks.width != columns || areaBlocks.height != rows ||
        reliabilityMean.width < 4 * columns || reliabilityMean.height < 4 * rows)
        return;
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            int sum = 0;
            for (int y = 4 * by; y < 4 * by + 4; ++y) {
                const std::uint8_t *p = reliabilityMean.row(y) + 4 * bx;
                sum += p[0] + p[1] + p[2] + p[3];
            }
            const int m = sum / 16;
            // Mean 100 gives 155 * 100 / 220 = 70 and a score of 178; means up to 35 reach the
            // cap.
            const int s = std::min((255 - m) * 100 / 220, 100);
            clarityScore.at(bx, by) = static_cast<std::uint8_t>(static_cast<int>(s * 2.55));
            std::uint8_t &area = areaBlocks.at(bx, by);
            // s falls below 11 from a mean of 231 on.
            if (area == 255 && s < 11) area = 0;
        }
    }
}

}  // namespace tavrin
