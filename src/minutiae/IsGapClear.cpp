/*
 * Looks for ridge pixels between two points, with a direct scan for a horizontal or vertical gap
 * and a digital line walk for an oblique one.
 */
#include "minutiae/IsGapClear.h"

#include <algorithm>
#include <cstdlib>

#include "minutiae/DrawRidgeLine.h"

namespace tavrin {

namespace {

bool Ridge(ConstByteMap image, int x, int y) { return image.contains(x, y) && IsRidge(image.at(x, y)); }

bool Touches(SkeletonPoint p, SkeletonPoint e) {
    return std::abs(p.x - e.x) <= 1 && std::abs(p.y - e.y) <= 1 && !(p == e);
}

}  // namespace

int IsGapClear(ConstByteMap image, SkeletonPoint e, SkeletonPoint q) {
    if (e.x == q.x || e.y == q.y) {
        const bool column = e.x == q.x;
        const int from = column ? std::min(e.y, q.y) : std::min(e.x, q.x);
        const int to = column ? std::max(e.y, q.y) : std::max(e.x, q.x);
        // Both ends are excluded, so equal or adjacent points leave nothing to scan and give 2.
        for (int i = from + 1; i < to; ++i)
            if (column ? Ridge(image, e.x, i) : Ridge(image, i, e.y)) return 0;
        return 2;
    }
    bool clear = true;
    WalkDigitalLine(e, q, [&](SkeletonPoint p) {
        if (!clear || p == e || p == q) return;
        if (Ridge(image, p.x, p.y)) {
            clear = false;
            return;
        }
        // The ring of a pixel beside e or q contains that end itself, which could otherwise count
        // as a ridge in the way.
        if (Touches(p, e) || Touches(p, q)) return;
        for (int k = 0; k < 8; ++k)
            if (Ridge(image, p.x + kRingDx[k], p.y + kRingDy[k])) clear = false;
    });
    return clear ? 2 : 0;
}

}  // namespace tavrin
