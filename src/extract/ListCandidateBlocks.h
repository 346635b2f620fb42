// Coarse blocks round which the ridge flow turns through every quadrant: the places where a
// core or a delta may lie. Each is confirmed by ClassifyCandidate.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "extract/SingularCandidates.h"

namespace tavrin {

// coarseMap holds coarse direction codes (bit 7 or 127 = undefined). Blocks at least 2 inside
// the grid whose inner ring of 8 shows 3 or more quadrants and whose outer ring of 16 shows
// all 4 are classified into candidates.
void ListCandidateBlocks(ConstByteMap coarseMap, SingularCandidates &candidates, ScratchArena *scratch = nullptr);

}  // namespace tavrin
