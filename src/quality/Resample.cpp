#include "quality/Resample.h"

#include <algorithm>
#include <vector>

namespace tavrin {

void Resample(ConstByteMap source, ByteMap target) {
    if (target.empty()) return;
    std::fill_n(target.data, target.size(), std::uint8_t{0});
    if (source.empty()) return;
    const double fx = static_cast<double>(target.width) / source.width;
    const double fy = static_cast<double>(target.height) / source.height;
    // Every source pixel is written to its target pixel, in row order: the last source row
    // and column that fall on a target pixel win. Only those are read; a target row or
    // column that no source pixel falls on stays 0.
    std::vector<int> lastColumn(static_cast<std::size_t>(target.width), -1), lastRow(static_cast<std::size_t>(target.height), -1);
    for (int x = 0; x < source.width; ++x) lastColumn[std::min(static_cast<int>(x * fx), target.width - 1)] = x;
    for (int y = 0; y < source.height; ++y) lastRow[std::min(static_cast<int>(y * fy), target.height - 1)] = y;
    for (int ty = 0; ty < target.height; ++ty) {
        if (lastRow[ty] < 0) continue;
        const std::uint8_t *s = source.row(lastRow[ty]);
        std::uint8_t *t = target.row(ty);
        for (int tx = 0; tx < target.width; ++tx)
            if (lastColumn[tx] >= 0) t[tx] = s[lastColumn[tx]];
    }
}

}  // namespace tavrin
