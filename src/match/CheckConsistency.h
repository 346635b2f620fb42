// Checks every pair against its nearest paired neighbours: pairs confirmed by fewer than
// three agreeing neighbours, or too weakly, lose their partner.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Sets secondary score (the consistency sum), scaled consistency, own vote count and
// coverage of every surviving pair; the others get count 0. `lanes` allows judging eight
// voters at a time in vector lanes (taken only when every B position fits them); false keeps
// the plain form, one voter at a time. Both give the same results.
void CheckConsistency(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      int nB, PairEntry *pairTable, bool lanes = true);

// Exchanges primary and secondary scores of every paired entry's top candidate.
void SwapPairScores(int nA, PairEntry *pairTable);

}  // namespace tavrin
