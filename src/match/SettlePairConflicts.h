// Final settling of pairs: a pair below the floor is dropped, and of two pairs sharing a B
// minutia the weaker is marked (primary score 1) to be dropped in the next round.
#pragma once

#include "match/MatchTypes.h"

namespace tavrin {

void SettlePairConflicts(int nA, PairEntry *pairTable, int floor);

}  // namespace tavrin
