#include "quality/KeepLargeAreas.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

void KeepLargeAreas(ByteMap areaBlocks) {
    if (areaBlocks.empty()) return;
    const int w = areaBlocks.width, h = areaBlocks.height;
    // Labels are 32-bit, one per block, so that a map with many small areas never runs out
    // of labels (a byte per label would make the 255th and later ones ambiguous).
    std::vector<std::int32_t> label(areaBlocks.size(), 0);
    std::vector<std::int32_t> count(1, 0);  // blocks per label; label 0 is "none"
    auto at = [&](int x, int y) -> std::int32_t & { return label[static_cast<std::size_t>(y) * w + x]; };

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (areaBlocks.at(x, y) != 255) continue;
            std::int32_t l = 0;
            if (y > 0 && at(x, y - 1) != 0) l = at(x, y - 1);
            else if (x > 0 && at(x - 1, y) != 0) l = at(x - 1, y);
            else {
                l = static_cast<std::int32_t>(count.size());
                count.push_back(0);
            }
            at(x, y) = l;
            ++count[l];
        }

    // A labelled block takes the label of the first neighbour (of two, in order) that is
    // labelled differently; the count moves with it.
    auto relabel = [&](int x, int y, int x1, int y1, bool first, int x2, int y2, bool second) {
        std::int32_t &l = at(x, y);
        if (l == 0) return;
        std::int32_t n = 0;
        if (first && at(x1, y1) != 0 && at(x1, y1) != l) n = at(x1, y1);
        else if (second && at(x2, y2) != 0 && at(x2, y2) != l) n = at(x2, y2);
        if (n == 0) return;
        --count[l];
        ++count[n];
        l = n;
    };
    for (int y = 0; y < h; ++y)
        for (int x = w - 1; x >= 0; --x) relabel(x, y, x + 1, y, x + 1 < w, x, y - 1, y > 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) relabel(x, y, x - 1, y, x > 0, x, y + 1, y + 1 < h);
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) relabel(x, y, x + 1, y, x + 1 < w, x, y + 1, y + 1 < h);

    const std::int32_t large = 2 * std::max(w, h);
    for (std::size_t i = 0; i < label.size(); ++i)
        areaBlocks[i] = label[i] != 0 && count[label[i]] >= large ? 255 : 0;

    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            if (areaBlocks.at(x, y) != 0) continue;
            int filled = 0;
            for (int j = y - 2; j <= y + 2; ++j)
                for (int i = x - 2; i <= x + 2; ++i) filled += areaBlocks.at(i, j) == 255;
            if (filled > 16) areaBlocks.at(x, y) = 255;
        }
}

}  // namespace tavrin
