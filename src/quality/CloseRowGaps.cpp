#include "quality/CloseRowGaps.h"

#include <algorithm>

namespace tavrin {
namespace {

constexpr std::uint8_t kArea = 255;

// Run count at column x of row p: 0 at the start of a run of area blocks, one more along it.
inline void CountRun(const std::uint8_t *p, int x, int &count) {
    if (x > 0 && p[x - 1] == kArea) ++count;
    else count = 0;
}

}  // namespace

void CloseRowGaps(ByteMap areaBlocks) {
    if (areaBlocks.empty()) return;
    const int w = areaBlocks.width, h = areaBlocks.height;
    const int t = static_cast<int>(0.15 * std::min(w, h));
    for (int y = 0; y < h; ++y) {
        std::uint8_t *p = areaBlocks.row(y);
        int count = 0;
        for (int x = t; x <= w - t - 1; ++x) {
            if (p[x] == kArea) {
                CountRun(p, x, count);
                continue;
            }
            if (p[x] != 0 || count <= t) continue;
            // Look for a long run from two blocks beyond the gap's first block on.
            int ahead = 0;
            bool found = false;
            for (int j = x + 2; j < w && !found; ++j)
                if (p[j] == kArea) {
                    CountRun(p, j, ahead);
                    found = ahead > t;
                }
            if (!found) break;  // the rest of the row stays as it is
            int z = x;
            for (; z < w && p[z] != kArea; ++z)
                if (p[z] == 0) p[z] = kArea;
            if (z >= w) break;
            count = 0;
            CountRun(p, z, count);
            x = z;
        }
    }
}

}  // namespace tavrin
