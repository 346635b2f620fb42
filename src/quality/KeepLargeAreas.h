// Clean-up of a block area map: only large 4-connected areas survive, and small holes well
// inside the map are filled.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// areaBlocks holds 0 and 255 (w x h). Areas are labelled in four sweeps (down and right,
// down and left, up and right, up and left), a block taking a neighbour's differing label;
// blocks whose label counts at least 2 * max(w, h) blocks become 255, all others 0. Then,
// in place and in row order, every 0 block at least 2 from every edge becomes 255 when more
// than 16 of the 25 blocks of its 5 x 5 window are 255.
void KeepLargeAreas(ByteMap areaBlocks);

}  // namespace tavrin
