// Removal of short spurs: a ridge ending whose ridge reaches another feature point, or dead
// ends, within a few steps is erased up to that point, and the feature point is demoted.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

// For every ending (code 3) of the region, column by column: walk at most stepLimit steps;
// when the walk stops at an index below indexLimit the spur goes. (14, 6) removes spurs of
// up to 4 steps, (10, 10) spurs of up to 8.
void RemoveSpurs(ByteMap image, SkeletonRegion region, int stepLimit, int indexLimit);

}  // namespace tavrin
