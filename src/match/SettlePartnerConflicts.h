// Settles A minutiae whose top candidates claim the same B minutia: the higher primary score
// keeps it, the other falls back to its next candidate.
#pragma once

#include "match/MatchTypes.h"

namespace tavrin {

// Drops the top candidate of an entry; the others move up.
void DropTopCandidate(PairEntry &entry);

void SettlePartnerConflicts(int nA, PairEntry *pairTable);

}  // namespace tavrin
