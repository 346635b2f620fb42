// The anchor vote: every candidate pair gathers support from the candidates of nearby A
// minutiae whose relative geometry agrees; the best-supported pair becomes the anchor.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Sets every live candidate's secondary score to its support and returns the candidate with
// the largest support (the first in (A position, candidate) order on ties); none when no
// candidate gathered any support.
AnchorPair VoteAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable);

// Exchanges primary and secondary scores of every live candidate.
void SwapCandidateScores(int nA, PairEntry *pairTable);

}  // namespace tavrin
