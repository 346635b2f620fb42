// One direction code per 8 x 8 full-resolution block (4 x 4 half-resolution pixels) from the
// pixel directions of the block and a ring of 2 pixels around it.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// orientation is the half-resolution direction map, blockMap the block grid. Every entry is
// first 128; the blocks off the outermost rows and columns get the vector average of their
// unmasked defined pixels (0 when there are none), with bit 7 when more than half the window
// is masked or undefined.
void EstimateBlockDirection(ConstByteMap orientation, ByteMap blockMap);

}  // namespace tavrin
