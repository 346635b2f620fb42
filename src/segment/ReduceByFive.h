// Reduction of the crop by 5: bright pixels are whitened, then every 5 x 5 block (smaller on
// the right and bottom edges) becomes the truncated mean of its pixels.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

constexpr int kReductionScale = 5;

// Size of the reduced image for a crop dimension: ceil(n / 5).
constexpr int ReducedSize(int n) { return (n + kReductionScale - 1) / kReductionScale; }

// Whiteness threshold for a spread value D = deviation * 220 / 100: 250 - D within 180..245.
int WhitenessThresholdForSpread(int spread);

// The threshold of a crop, from its mean absolute deviation around its mean grey value.
int WhitenessThreshold(ConstByteMap crop);

// Pixels above `threshold` count as 255; `reduced` is ReducedSize of the crop's dimensions.
void ReduceByFive(ConstByteMap crop, int threshold, ByteMap reduced);

}  // namespace tavrin
