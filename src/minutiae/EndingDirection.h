// Direction, in degrees -180..180, in which the ridge leaves a ridge ending.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

struct EndingDirectionResult {
    bool ok = false;
    int degrees = 0;
};

// Traces up to 11 steps from the ending and blends the directions to the middle and to the
// end of the trace.
EndingDirectionResult EndingDirection(ConstByteMap image, SkeletonPoint ending);

// The blend of the two directions (degrees) to the middle and to the end of the trace.
int BlendEndingAngles(int a1, int a2);

}  // namespace tavrin
