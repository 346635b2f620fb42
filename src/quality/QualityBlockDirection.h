// The rating's two block direction stages: one direction per 8 x 8 block from a
// half-resolution direction map, and the 3 x 3 smoothing of the result.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// The extractor's block estimate with the rating's rule: pixels below 128 count as defined
// (code 127 with a zero vector), the means are the vector sums per defined pixel / 100, and
// the doubled angle is folded as 119 - a and 239 - a before halving. Outermost blocks 128.
void QualityBlockDirection(ConstByteMap direction, ByteMap blockMap);

// The extractor's 3 x 3 block smoothing restricted to blocks off the outermost rows and
// columns, with only defined unmasked blocks (below 120) contributing, and a new code
// written without bit 7.
void SmoothQualityBlocks(ByteMap blockMap);

}  // namespace tavrin
