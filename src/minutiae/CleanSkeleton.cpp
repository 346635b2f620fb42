#include "minutiae/CleanSkeleton.h"

#include <algorithm>

namespace tavrin {

void CleanSkeleton(ByteMap image, SkeletonRegion region) {
    const int x0 = std::max(region.x0, 1), x1 = std::min(region.x1, image.width - 1);
    const int y0 = std::max(region.y0, 1), y1 = std::min(region.y1, image.height - 1);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *up = image.row(y - 1);
        std::uint8_t *cur = image.row(y);
        const std::uint8_t *dn = image.row(y + 1);
        for (int x = x0; x < x1; ++x) {
            if (!IsRidge(cur[x])) continue;
            const bool l = IsRidge(cur[x - 1]), r = IsRidge(cur[x + 1]);
            const bool u = IsRidge(up[x]), d = IsRidge(dn[x]);
            const bool ul = IsRidge(up[x - 1]), ur = IsRidge(up[x + 1]);
            const bool dl = IsRidge(dn[x - 1]), dr = IsRidge(dn[x + 1]);
            if (l && ((u && !dr) || (d && !ur))) {
                cur[x] = 0;
            } else if (r && ((d && !ul) || (u && !dl))) {
                cur[x] = 0;
            } else if (l + u + r + d >= 3) {
                cur[x] = 0;
            }
        }
    }
}

}  // namespace tavrin
