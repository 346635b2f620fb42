// Checks every pair against its nearest paired neighbours: pairs confirmed by fewer than
// three agreeing neighbours, or too weakly, lose their partner.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Sets secondary score (the consistency sum), scaled consistency, own vote count and
// coverage of every surviving pair; the others get count 0.
void CheckConsistency(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable);

// Exchanges primary and secondary scores of every paired entry's top candidate.
void SwapPairScores(int nA, PairEntry *pairTable);

}  // namespace tavrin
