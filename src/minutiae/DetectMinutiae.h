// Minutia detection: the thinned skeleton is labelled, then edited block by block, cleanest
// blocks first, until only plausible ridge endings (3) and bifurcations (5) remain.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

// skeletonImage is the padded 0/1 skeleton (8-pixel frame, sides multiples of 8); the block
// grid has blockColumns x blockRows blocks of 8 x 8 pixels. Edits the image in place and
// leaves it labelled with codes 0, 1, 3, 5, 9.
void DetectMinutiae(ByteMap skeletonImage, int blockColumns, int blockRows, ScratchArena *scratch = nullptr);

}  // namespace tavrin
