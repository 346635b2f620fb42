// Orders each A minutia's candidates by primary + secondary score and drops the tail from
// the first candidate whose primary score is below 10.
#pragma once

#include "match/MatchTypes.h"

namespace tavrin {

void RankCandidates(int nA, PairEntry *pairTable);

}  // namespace tavrin
