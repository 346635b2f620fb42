/*
 * Follows the ridge from an ending and blends two directions, both measured from that ending.
 */
#include "minutiae/EndingDirection.h"

#include <cstdlib>

#include "minutiae/RidgeAngle.h"
#include "minutiae/TraceRidge.h"

namespace tavrin {

int BlendEndingAngles(int a1, int a2) {
    const int h = std::abs(std::abs(a1) - std::abs(a2)) / 2;
    int u;
    if ((a1 < 0 && a2 > 0) || (a1 > 0 && a2 < 0)) u = a1 - h;
    else if (a1 < 0) u = a1 + h;
    else u = a1 - h;
    // A zero angle hands over to the other one: (0, 30) and (30, 0) both give 30.
    if (a1 == 0) u = a2;
    if (a2 == 0) u = a1;
    return u;
}

EndingDirectionResult EndingDirection(ConstByteMap image, SkeletonPoint ending) {
    RidgePath path;
    path.Start(ending);
    if (TraceRidge(image, path) == 0) return {};
    // For n = 12 these are p[5] and p[11].
    const SkeletonPoint m = path.p[(path.n - 1) / 2];
    const SkeletonPoint z = path.p[path.n - 1];
    return {true, BlendEndingAngles(StepDegrees(ending, m), StepDegrees(ending, z))};
}

}  // namespace tavrin
