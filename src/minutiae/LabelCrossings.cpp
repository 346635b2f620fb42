#include "minutiae/LabelCrossings.h"

#include <algorithm>

namespace tavrin {

void LabelCrossings(ByteMap image, SkeletonRegion region) {
    const int x0 = std::max(region.x0, 2), x1 = std::min(region.x1, image.width - 1);
    const int y0 = std::max(region.y0, 8), y1 = std::min(region.y1, image.height - 1);
    const int w = image.width;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t *p = image.data + static_cast<std::ptrdiff_t>(y) * w + x;
            if (*p == 0) continue;
            // Ring R, UR, U, UL, L, DL, D, DR.
            const int n[8] = {p[1] & 1, p[1 - w] & 1, p[-w] & 1, p[-1 - w] & 1,
                              p[-1] & 1, p[w - 1] & 1, p[w] & 1, p[w + 1] & 1};
            int s = 0;
            for (int k = 0; k < 8; ++k) s += n[k] != n[(k + 1) & 7];
            *p = CrossingCode(s);
        }
    }
}

}  // namespace tavrin
