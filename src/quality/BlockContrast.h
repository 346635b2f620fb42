// Contrast of every 8 x 8 block: the mean absolute deviation of its grey levels.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// contrastScore and areaBlocks are the block grid (image width / 8 x height / 8). Pixels
// beyond the last whole block row or column are folded into the last block, and both the
// mean and the deviation sums are divided by 64 whatever the pixel count. contrastScore =
// min(deviation, 50) * 255 / 50; areaBlocks = 255 where min(deviation, 50) > 5, else 0.
void BlockContrast(ConstByteMap smoothed, ByteMap contrastScore, ByteMap areaBlocks);

}  // namespace tavrin
