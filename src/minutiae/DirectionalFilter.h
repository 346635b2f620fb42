// First stage of the binarisation: the response of the oriented, period-matched kernel at
// every pixel decides ridge (0) or valley (200).
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// In place on `image`. Pixels at least 8 from every edge receive 0 or 200 (200 where the
// orientation code of their 2 x 2 cell is above 120); the first and last 8 columns of those
// rows become 0; the first and last 8 rows keep their grey values. Every response is
// computed from the grey values before the call.
void DirectionalFilter(ByteMap image, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod);
// The same in a chosen form (both give the same bytes). Working memory comes from scratch
// when given.
void DirectionalFilter(ByteMap image, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod, VectorForm form,
                       ScratchArena *scratch = nullptr);

}  // namespace tavrin
