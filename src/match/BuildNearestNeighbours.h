// Nearest neighbourhoods: each minutia records its eight nearest neighbours (distance below
// 221, less than 220 columns and 320 rows away), in ascending order of distance.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// The slots must be empty on entry (as DecodeForMatching leaves them); index describes this table.
void BuildNearestNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                            const ColumnIndex &index);

}  // namespace tavrin
