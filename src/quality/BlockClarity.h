// Clarity of every 8 x 8 block from the mean reliability of its ridge directions.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// reliabilityMean is the half-resolution reliability map (0 clear .. 254 none); clarityScore
// and areaBlocks are the block grid. m = mean of the block's 4 x 4 half-resolution pixels,
// s = min((255 - m) * 100 / 220, 100), clarityScore = trunc(s * 2.55); an area block (255)
// with s below 11 leaves the area.
void BlockClarity(ConstByteMap reliabilityMean, ByteMap clarityScore, ByteMap areaBlocks);

}  // namespace tavrin
