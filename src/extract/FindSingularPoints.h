// Search for the singular points of the ridge flow on a coarse grid of 8 x 8 half-resolution
// pixels: core, opposite core and the deltas left and right of the core.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "extract/ExtractorState.h"

namespace tavrin {

// Optional view of the search's intermediate maps, for inspection.
struct SingularSearchMaps {
    ByteMap coarseDirection;  // ceil(halfWidth / 8) x ceil(halfHeight / 8): code per coarse block,
                              // bit 7 on the blocks outside the fingerprint area
};

// orientation and reliability are the half-resolution direction and reliability maps. Clears
// the record and fills the points found (padded full-resolution pixels; the core direction
// stays 0). Returns 0 when a fingerprint area was found, -1 otherwise (record all 0).
int FindSingularPoints(ConstByteMap orientation, ConstByteMap reliability, SingularPoints &record,
                       SingularSearchMaps *maps = nullptr, ScratchArena *scratch = nullptr);

}  // namespace tavrin
