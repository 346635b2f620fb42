/*
 * Rates how well the block codes around a point match a fixed template of ridge-normal directions.
 * The chosen template is laid over the grid, each usable cell adds a penalty taken from the cosine
 * table, and the mean penalty comes back, or kNoMisfit when no cell was usable.
 */
#include "quality/ArchMisfit.h"

#include <cstdlib>

#include "extract/OrientationTables.h"

namespace tavrin {
namespace {

constexpr int kUnused = 255;

// Ridge-normal directions expected round a singular point, row by row; 255 = cell not used.
constexpr int kUpperArch[4][8] = {
    {25, 30, 47, 60, 60, 73, 90, 95},
    {12, 30, 42, 60, 60, 78, 90, 108},
    {12, 17, 30, 30, 90, 90, 103, 108},
    {0, 0, 30, 30, 90, 90, 0, 0},
};
constexpr int kLowerArch[4][8] = {
    {0, 0, 90, 90, 30, 30, 0, 0},
    {108, 103, 90, 90, 30, 30, 17, 12},
    {108, 90, 78, 60, 60, 42, 30, 12},
    {95, 90, 73, 60, 60, 47, 30, 25},
};
constexpr int kDeltaTemplate[8][8] = {
    {40, 40, 40, 255, 255, 80, 80, 80},
    {40, 40, 40, 255, 255, 80, 80, 80},
    {40, 40, 40, 255, 255, 80, 80, 80},
    {40, 40, 255, 255, 255, 255, 80, 80},
    {40, 40, 255, 255, 255, 255, 80, 80},
    {255, 255, 255, 255, 255, 255, 255, 255},
    {255, 60, 60, 60, 60, 60, 60, 255},
    {255, 60, 60, 60, 60, 60, 60, 255},
};

}  // namespace

int ArchMisfit(ConstByteMap blockMap, int x, int y, SingularTemplate which) {
    const int(*cells)[8] = kUpperArch;
    // The upper arch covers rows y - 4 .. y - 1, the lower arch y .. y + 3 and the delta y - 4 ..
    // y + 3.
    int rows = 4, firstRow = y - 4;
    if (which == SingularTemplate::kLowerArch) {
        cells = kLowerArch;
        firstRow = y;
    } else if (which == SingularTemplate::kDelta) {
        cells = kDeltaTemplate;
        rows = 8;
    }
    const std::int16_t *cosine = Cos8192();
    int sum = 0, count = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < 8; ++j) {
            const int expected = cells[i][j];
            const int bx = x - 4 + j, by = firstRow + i;
            if (expected == kUnused || !blockMap.contains(bx, by)) continue;
            const int code = blockMap.at(bx, by);
            if (code >= 128) continue;
            // Both values are below 128 here, so the index stays within 0..127. Code 30 against 90
            // is 60 steps or 90 degrees and adds 0; equal codes add 8192 >> 6 = 128.
            sum += std::abs(static_cast<int>(cosine[std::abs(code - expected)])) >> 6;
            ++count;
        }
    return count ? sum / count : kNoMisfit;
}

}  // namespace tavrin
