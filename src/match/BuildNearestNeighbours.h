// Nearest neighbourhoods: each minutia records its eight nearest neighbours (distance below
// 221, less than 220 columns and 320 rows away), in ascending order of distance.
#pragma once

#include "match/MatchTypes.h"
#include "match/PairGeometry.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Every slot of every minutia is written (those past the neighbours found empty, all-ones),
// whatever the slots held on entry; index describes this table.
// A given pair geometry is reset for this table and receives the pairs the search measures.
// With wide set (only when WideVectorsAvailable()) the search takes its 256-bit forms, with the
// same results.
void BuildNearestNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                            const ColumnIndex &index, PairGeometry *geometry = nullptr, bool wide = false);

}  // namespace tavrin
