// Masks the directions of pixels whose surroundings hold too few reliable directions.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

// Sets bit 7 of every orientation code whose (2r + 1)^2 window (clipped) holds no more than
// floor((2r + 1)^2 / 2) reliability values below 205. Both maps have one size.
void MarkUnreliable(ByteMap orientation, ConstByteMap reliability, int radius, ScratchArena *scratch = nullptr);

}  // namespace tavrin
