// Ridge period per 8 x 8 block of the padded image, in tenths of a pixel.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/FillPeriodGaps.h"

namespace tavrin {

// Measures the ridge period of every interior block of class 0..7 (blockDirection after
// quantisation; 8 = no direction) and writes blockRidgePeriod whole (same size as
// blockDirection): 0 for background and the outer ring, 40..200, or 252..255 where no
// estimate could be made or filled in. Working memory comes from scratch when given.
void EstimateRidgePeriod(ConstByteMap paddedImage, ConstByteMap blockDirection, ByteMap blockRidgePeriod,
                         const PeriodFillOptions &options = {}, ScratchArena *scratch = nullptr);

}  // namespace tavrin
