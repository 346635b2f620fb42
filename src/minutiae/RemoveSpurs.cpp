#include "minutiae/RemoveSpurs.h"

#include <algorithm>

namespace tavrin {

namespace {

constexpr int kMaxSteps = 14;             // largest step limit any caller passes
constexpr int kPathSize = kMaxSteps + 2;  // two start entries, then one point per step

void WalkSpur(ByteMap image, SkeletonPoint ending, int stepLimit, int indexLimit) {
    SkeletonPoint path[kPathSize];
    path[0] = path[1] = ending;
    int k = 2;
    bool stopped = false;  // at a feature point or a dead end, not by the step limit
    for (int step = 0; step < stepLimit && !stopped; ++step) {
        const SkeletonPoint last = path[k - 1], before = path[k - 2];
        bool found = false;
        for (int t = 0; t < 8; ++t) {
            const SkeletonPoint q{last.x + kTraceDx[t], last.y + kTraceDy[t]};
            if (!image.contains(q.x, q.y) || !IsRidge(image.at(q.x, q.y)) || q == before) continue;
            path[k] = q;
            found = true;
            break;
        }
        if (!found) {
            --k;  // dead end: the last point reached is the far end of the spur
            stopped = true;
        } else if (image.at(path[k].x, path[k].y) >= 2) {
            stopped = true;  // another feature point, at index k
        } else {
            ++k;
        }
    }
    // A walk cut off by the step limit always ends at an index of at least 2 + stepLimit,
    // beyond every limit the callers use; it removes nothing.
    if (!stopped || k >= indexLimit) return;
    std::uint8_t &far = image.at(path[k].x, path[k].y);
    far = Demote(far);
    for (int i = k - 1; i >= 1; --i) image.at(path[i].x, path[i].y) = 0;
}

}  // namespace

void RemoveSpurs(ByteMap image, SkeletonRegion region, int stepLimit, int indexLimit) {
    stepLimit = std::clamp(stepLimit, 1, kMaxSteps);
    const int x0 = std::max(region.x0, 0), x1 = std::min(region.x1, image.width);
    const int y0 = std::max(region.y0, 0), y1 = std::min(region.y1, image.height);
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y)
            if (image.at(x, y) == kSkelEnding) WalkSpur(image, {x, y}, stepLimit, indexLimit);
}

}  // namespace tavrin
