// Masking of the directions whose surroundings hold too few reliable estimates.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Over the clipped (2 radius + 1)^2 window of every pixel, the reliability values below 220
// are summed and counted (on the map as it was before the pass). Fewer than three quarters
// of a full window (90 of 121 for radius 5, an absolute count even where the window is
// clipped): the reliability becomes 254 and the direction gets bit 7. Otherwise the
// reliability becomes the mean of those values.
void MaskSparseReliability(ByteMap direction, ByteMap reliability, int radius);

}  // namespace tavrin
