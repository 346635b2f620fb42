// Walks one arm of the ridge through a candidate point for the centre estimate.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

struct ArmTrace {
    static constexpr int kMaxSteps = 31;
    SkeletonPoint end;
    int length = 0;
    // Pixels the walk marked in the mark map, in order (the final ending is not marked).
    SkeletonPoint marked[kMaxSteps];
    int markedCount = 0;
};

// Up to 31 steps onto the first unmarked neighbour (columns -1, 0, +1, rows -1, 0, +1 within
// each) whose skeleton value is 1, 3 or 5; a 1 or 5 is marked with the length so far, a 3 ends
// the walk. markMap has the skeleton's size.
ArmTrace TraceArm(ConstByteMap skeletonImage, SkeletonPoint start, ByteMap markMap);

}  // namespace tavrin
