// 3 x 3 vector average of a block direction map, in place.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

enum class BlockSmoothingRule {
    // Every entry with a direction is smoothed; every entry with a direction contributes,
    // masked or not; a new code keeps the entry's mask bit.
    kExtractor,
    // The quality rating's rule: only entries off the outermost rows and columns are
    // smoothed, only unmasked entries with a direction (below 120) contribute, and a new
    // code is written without bit 7.
    kQuality,
};

// Entries with a direction (low 7 bits below 120) take the mean doubled-angle vector of the
// contributing entries of their clipped 3 x 3 neighbourhood; an entry whose mean vanishes
// is masked and keeps its code. Every mean uses the map as it was.
void SmoothBlockDirection(ByteMap blockMap, BlockSmoothingRule rule = BlockSmoothingRule::kExtractor,
                          ScratchArena *scratch = nullptr);

}  // namespace tavrin
