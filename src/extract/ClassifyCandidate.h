// Confirms a candidate block by its Poincare indices and, for a core, tells which way it
// opens by comparing its corners with an arch.
#pragma once

#include "common/ByteMap.h"
#include "extract/SingularCandidates.h"

namespace tavrin {

// (column, row) lies at least 2 blocks inside coarseMap. Appends (column, row, type) for a
// delta (3), a core opening downwards (1) or upwards (2); appends nothing otherwise.
void ClassifyCandidate(ConstByteMap coarseMap, int column, int row, SingularCandidates &candidates);

}  // namespace tavrin
