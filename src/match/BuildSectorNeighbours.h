// Sector neighbourhoods: in each of the eight 45-degree sectors around its direction, a
// minutia records its nearest neighbour among the minutiae within 220 columns.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// The slots must be empty on entry (as DecodeForMatching leaves them); index describes this table.
// With wide set (only when WideVectorsAvailable()) the search takes its 256-bit form, with the
// same results.
void BuildSectorNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                           const ColumnIndex &index, bool wide = false);

}  // namespace tavrin
