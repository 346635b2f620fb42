// Scores a pair (a, b) proposed by propagation against its nearest established pairs.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Returns the consistency sum (> 0) when at least three voters agree strongly enough, and
// then sets a's own vote count, secondary score, scaled consistency and coverage; else 0.
int ScorePropagatedPair(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                        PairEntry *pairTable, int a, int b);

}  // namespace tavrin
