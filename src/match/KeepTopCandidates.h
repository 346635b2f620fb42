// Reduces every A minutia's candidates to its top one: from here on an entry is paired
// (count 1) or not (count 0).
#pragma once

#include "match/MatchTypes.h"

namespace tavrin {

void KeepTopCandidates(int nA, PairEntry *pairTable);

}  // namespace tavrin
