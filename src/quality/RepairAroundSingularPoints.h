// Repair of the coarse direction maps around the singular points: near each point, and
// where a circular model of the flow round a core favours the fine directions, the coarse
// directions are replaced by the fine block directions.
#pragma once

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"

namespace tavrin {

// directionCoarse is the half-resolution coarse map; the three block maps share the block
// grid (4 x 4 half-resolution pixels per block). record holds full-resolution pixels of the
// image; a point is present when both its coordinates are nonzero.
void RepairAroundSingularPoints(ByteMap directionCoarse, ConstByteMap blockDirectionFine, ByteMap blockDirectionCoarse,
                                ByteMap blockDisagreement, const SingularPoints &record);

}  // namespace tavrin
