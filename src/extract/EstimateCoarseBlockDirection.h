// One direction code per 8 x 8 block of half-resolution pixels (16 x 16 full-resolution
// pixels), for the singular-point search.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// coarseMap is ceil(width / 8) x ceil(height / 8) of orientation (partial blocks at the right
// and bottom). Every defined pixel adds its vector whatever its mask bit; 127 when the sums
// vanish; bit 7 when more than half the block's pixels are masked or undefined.
void EstimateCoarseBlockDirection(ConstByteMap orientation, ByteMap coarseMap);

}  // namespace tavrin
