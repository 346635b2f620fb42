// The digital straight line between two skeleton points, shared by the gap test and the
// drawing of a reconnecting ridge.
#pragma once

#include <cstdlib>

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

// Visits the M + 1 points of the line from a to b, both ends included, M being the larger of
// the two coordinate differences. The walk starts at the end with the smaller coordinate on
// the minor axis (a when equal), steps the major coordinate by one towards the other end and
// grows the minor coordinate by the error term 2m - M, +2(m - M) on a step up, else +2m.
template <class Visit>
void WalkDigitalLine(SkeletonPoint a, SkeletonPoint b, Visit &&visit) {
    const bool majorX = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
    const int minorA = majorX ? a.y : a.x, minorB = majorX ? b.y : b.x;
    const SkeletonPoint from = minorB < minorA ? b : a;
    const SkeletonPoint to = minorB < minorA ? a : b;
    const int majorFrom = majorX ? from.x : from.y, majorTo = majorX ? to.x : to.y;
    const int bigM = std::abs(majorTo - majorFrom);
    const int m = majorX ? to.y - from.y : to.x - from.x;  // >= 0
    const int stepMajor = majorTo >= majorFrom ? 1 : -1;
    int major = majorFrom, minor = majorX ? from.y : from.x;
    int error = 2 * m - bigM;
    for (int i = 0;; ++i) {
        visit(majorX ? SkeletonPoint{major, minor} : SkeletonPoint{minor, major});
        if (i == bigM) break;
        major += stepMajor;
        if (error >= 0) {
            ++minor;
            error += 2 * (m - bigM);
        } else {
            error += 2 * m;
        }
    }
}

// Sets every pixel of the line from e to q, both ends included, to 1 (an ordinary ridge).
void DrawRidgeLine(ByteMap image, SkeletonPoint e, SkeletonPoint q);

}  // namespace tavrin
