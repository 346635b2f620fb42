/*
 * Forwards both rating stages to the extractor's block direction routines, fixing only the
 * kQuality rule; the smoothing rewrites its map in place.
 */
#include "quality/QualityBlockDirection.h"

#include "extract/EstimateBlockDirection.h"
#include "extract/SmoothBlockDirection.h"

namespace tavrin {

void QualityBlockDirection(ConstByteMap direction, ByteMap blockMap) {
    EstimateBlockDirection(direction, blockMap, BlockDirectionRule::kQuality);
}

void SmoothQualityBlocks(ByteMap blockMap) { SmoothBlockDirection(blockMap, BlockSmoothingRule::kQuality); }

}  // namespace tavrin
