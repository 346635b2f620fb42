#include "extract/EstimateBlockDirection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extract/OrientationTables.h"

namespace tavrin {
namespace {

// The quality rating's code of mean vector components (each within +-100).
int QualityBlockCode(std::int32_t meanCos, std::int32_t meanSin) {
    if (meanCos == 0 && meanSin == 0) return 0;
    int a = ArctanTable()[std::abs(meanSin) * kArctanSide + std::abs(meanCos)];
    if (meanCos < 0) a = 119 - a;
    if (meanSin < 0) a = 239 - a;
    return a >> 1;
}

}  // namespace

void EstimateBlockDirection(ConstByteMap orientation, ByteMap blockMap, BlockDirectionRule rule, ScratchArena *scratch) {
    if (blockMap.empty()) return;
    std::fill(blockMap.data, blockMap.data + blockMap.size(), kMaskedBit);
    const std::int16_t *cosTable = DoubledCos10000();
    const std::int16_t *sinTable = DoubledSin10000();
    const bool quality = rule == BlockDirectionRule::kQuality;
    const int definedBelow = quality ? 128 : kDirectionCodes;
    if (blockMap.width < 3 || blockMap.height < 3 || orientation.empty()) return;

    // The window of block (bx, by), rows 4by - 2 .. 4by + 5 and the same columns, is made of
    // the four cells (bx, by), (bx + 1, by), (bx, by + 1), (bx + 1, by + 1), where cell (g, k)
    // holds the pixels of rows 4k - 2 .. 4k + 1 and columns 4g - 2 .. 4g + 1 inside the map.
    // Every pixel goes into one cell once; the sums are the same integers in any order.
    struct Cell {
        std::int32_t sc = 0, ss = 0, undefined = 0;
    };
    const int cellColumns = blockMap.width, cellRows = blockMap.height;  // cells 1 .. size - 1 are read
    const ScratchScope scope(scratch);
    ScratchBuffer<Cell> cells(scratch, static_cast<std::size_t>(cellColumns) * cellRows, Cell{});
    std::int16_t vectorCos[256], vectorSin[256];
    std::uint8_t undefinedCode[256];
    for (int c = 0; c < 256; ++c) {
        vectorCos[c] = c < kDirectionCodes ? cosTable[c] : 0;  // 127 (no direction) adds nothing
        vectorSin[c] = c < kDirectionCodes ? sinTable[c] : 0;
        undefinedCode[c] = c >= definedBelow;
    }
    const int usedRows = std::min(orientation.height, 4 * (cellRows - 1) + 2);  // rows of cells up to cellRows - 1
    const int usedColumns = std::min(orientation.width, 4 * (cellColumns - 1) + 2);
    for (int y = 2; y < usedRows; ++y) {
        Cell *row = cells.data() + static_cast<std::size_t>((y + 2) >> 2) * cellColumns;
        const std::uint8_t *p = orientation.row(y);
        for (int g = 1; 4 * g - 2 < usedColumns; ++g) {
            const int x1 = std::min(4 * g + 2, usedColumns);
            std::int32_t sc = 0, ss = 0, undefined = 0;
            for (int x = 4 * g - 2; x < x1; ++x) {
                sc += vectorCos[p[x]];
                ss += vectorSin[p[x]];
                undefined += undefinedCode[p[x]];
            }
            row[g].sc += sc;
            row[g].ss += ss;
            row[g].undefined += undefined;
        }
    }
    for (int by = 1; by <= blockMap.height - 2; ++by) {
        const int y0 = std::max(4 * by - 2, 0), y1 = std::min(4 * by + 5, orientation.height - 1);
        const Cell *top = cells.data() + static_cast<std::size_t>(by) * cellColumns;
        const Cell *bottom = top + cellColumns;
        for (int bx = 1; bx <= blockMap.width - 2; ++bx) {
            const int x0 = std::max(4 * bx - 2, 0), x1 = std::min(4 * bx + 5, orientation.width - 1);
            if (y0 > y1 || x0 > x1) continue;  // window outside the map: the entry stays 128
            const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
            const std::int32_t sc = top[bx].sc + top[bx + 1].sc + bottom[bx].sc + bottom[bx + 1].sc;
            const std::int32_t ss = top[bx].ss + top[bx + 1].ss + bottom[bx].ss + bottom[bx + 1].ss;
            const int undefined = top[bx].undefined + top[bx + 1].undefined + bottom[bx].undefined + bottom[bx + 1].undefined;
            int code;
            if (quality) {
                const int defined = n - undefined;
                code = defined == 0 ? 0 : QualityBlockCode(sc / (defined * 100), ss / (defined * 100));
            } else {
                code = (sc == 0 && ss == 0) ? 0 : AverageDirectionCode(sc, ss, VectorReduction::kDivide);
            }
            if (undefined > n / 2) code |= kMaskedBit;
            blockMap.at(bx, by) = static_cast<std::uint8_t>(code);
        }
    }
}

}  // namespace tavrin
