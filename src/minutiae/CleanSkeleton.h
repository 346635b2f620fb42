// Removes the pixels of a skeleton that 8-connectivity does not need: inner corners of
// staircases and the centre of a T of 4-neighbours.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

// One row-major pass, in place, over the region clipped to the pixels whose eight neighbours
// lie in the map. Works on a 0/1 skeleton and equally on a labelled one (bit 0 is the ridge).
void CleanSkeleton(ByteMap image, SkeletonRegion region);

}  // namespace tavrin
