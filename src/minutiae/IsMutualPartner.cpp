/*
 * Repeats the partner search from the side of q and accepts e only when it wins. Endings around q
 * are scanned row by row, and the nearest one with a fitting direction is kept.
 */
#include "minutiae/IsMutualPartner.h"

#include <algorithm>
#include <cstdlib>

#include "minutiae/EndingDirection.h"
#include "minutiae/RidgeAngle.h"

namespace tavrin {

int IsMutualPartner(ConstByteMap image, SkeletonPoint e, SkeletonPoint q) {
    constexpr int kWindow = 20;
    constexpr int kMaxEndings = 20;
    const int g = StepDegrees(e, q);
    const EndingDirectionResult dq = EndingDirection(image, q);
    if (!dq.ok) return 0;
    const int uq = dq.degrees;
    if (!ContinuesStep(g, uq)) return 0;

    bool haveBest = false;
    SkeletonPoint best{};
    // The squared distance must stay below 800, so a window corner, 20 across and 20 down, is just
    // excluded.
    int bestD2 = 800;
    int counted = 0;
    const int x0 = std::max(q.x - kWindow, 8), x1 = std::min(q.x + kWindow, image.width - 9);
    const int y0 = std::max(q.y - kWindow, 8), y1 = std::min(q.y + kWindow, image.height - 9);
    for (int y = y0; y <= y1 && counted < kMaxEndings; ++y) {
        for (int x = x0; x <= x1 && counted < kMaxEndings; ++x) {
            if (image.at(x, y) != kSkelEnding || (x == q.x && y == q.y)) continue;
            // Counted before the direction test, so endings without a usable direction also use up
            // the limit.
            ++counted;
            const SkeletonPoint d{x, y};
            const int d2 = (q.x - x) * (q.x - x) + (q.y - y) * (q.y - y);
            const EndingDirectionResult dd = EndingDirection(image, d);
            if (!dd.ok) continue;
            const int h = StepDegrees(q, d);
            // The two directions must be roughly opposite: 170 and -10 differ by 180 and pass, 170
            // and 100 differ by 70 and fail.
            if (std::abs(180 - std::abs(dd.degrees - uq)) < 60 && std::abs(std::abs(h) - std::abs(dd.degrees)) < 60 &&
                d2 < bestD2) {
                bestD2 = d2;
                best = d;
                haveBest = true;
            }
        }
    }
    return haveBest && best == e ? 1 : 0;
}

}  // namespace tavrin
