// How much a block direction map turns from each block to its neighbours.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// out (same grid) = for every block whose code is below 120, the integer mean angular
// difference (0..60) to those of its up to 8 neighbours whose codes are below 120; 0 for a
// block without such neighbours or without a direction of its own.
void Roughness(ConstByteMap blockMap, ByteMap out);

}  // namespace tavrin
