// Quantised ridge angles of the skeleton stages: 128ths of a full turn, -64..64, from +x
// towards +y (rows downwards), and their conversion to whole degrees -180..180.
#pragma once

#include "minutiae/Skeleton.h"

namespace tavrin {

// Angle of the step (dx, dy) from the shared arctangent table; (0, 0) gives 0.
int RidgeAngle(int dx, int dy);

// Degrees of a quantised angle: q * 2.8125, truncated towards zero.
constexpr int AngleDegrees(int q) { return q * 28125 / 10000; }

// Degrees of the direction from a to b, or 0 when the points coincide.
inline int StepDegrees(SkeletonPoint a, SkeletonPoint b) {
    if (a == b) return 0;
    return AngleDegrees(RidgeAngle(b.x - a.x, b.y - a.y));
}

}  // namespace tavrin
