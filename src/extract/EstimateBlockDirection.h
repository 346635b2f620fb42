// One direction code per 8 x 8 full-resolution block (4 x 4 half-resolution pixels) from the
// pixel directions of the block and a ring of 2 pixels around it.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

// How the pixel directions of a window make the block's code.
enum class BlockDirectionRule {
    // Pixels below 120 are defined; the vector sums, reduced into the arctangent table, give
    // the code by the usual vector average.
    kExtractor,
    // The quality rating's rule: pixels below 128 are defined (127 with a zero vector); the
    // means are the sums per defined pixel / 100, and the doubled angle a becomes 119 - a for
    // a negative cosine, then 239 minus that for a negative sine, before halving.
    kQuality,
};

// orientation is the half-resolution direction map, blockMap the block grid. Every entry is
// first 128; the blocks off the outermost rows and columns get the vector average of their
// defined pixels (0 when there are none or the vectors cancel), with bit 7 when more than
// half the window is masked or undefined.
void EstimateBlockDirection(ConstByteMap orientation, ByteMap blockMap,
                            BlockDirectionRule rule = BlockDirectionRule::kExtractor, ScratchArena *scratch = nullptr);

}  // namespace tavrin
