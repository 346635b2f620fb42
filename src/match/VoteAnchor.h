// The anchor vote: every candidate pair gathers support from the candidates of nearby A
// minutiae whose relative geometry agrees; the best-supported pair becomes the anchor.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

// Sets every live candidate's secondary score to its support and returns the candidate with
// the largest support (the first in (A position, candidate) order on ties); none when no
// candidate gathered any support. With wide set (only when WideVectorsAvailable()) the
// combinations are scored in 256-bit lanes, with the same results.
AnchorPair VoteAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable, bool wide = false);

// Up to four voting candidates of one A minutia as bytes, place k at index k: the
// partner's direction, the partner, and 0xFF for a used place (unused places are zero).
struct VoteCandidateBytes {
    std::uint8_t direction[MatcherParams::kMaxCandidates];
    std::uint8_t partner[MatcherParams::kMaxCandidates];
    std::uint8_t used[MatcherParams::kMaxCandidates];
};

// The direction test of the vote for the sixteen candidate combinations of two A minutiae
// i and i2: bit 4k + k2 of atI is set when place k of i and place k2 of i2 are used, their
// partners differ and (baseAtI + dir(k2) - dir(k)) mod 128 <= 16; atI2 likewise with
// (baseAtI2 + dir(k) - dir(k2)) mod 128 <= 16.
struct VoteMasks {
    unsigned atI;
    unsigned atI2;
};
VoteMasks ResidueMasks(int baseAtI, int baseAtI2, const VoteCandidateBytes &vi, const VoteCandidateBytes &v2);
// The same without vector instructions (the portable form; the tests hold the vector form to it).
VoteMasks ResidueMasksPlain(int baseAtI, int baseAtI2, const VoteCandidateBytes &vi, const VoteCandidateBytes &v2);

// Exchanges primary and secondary scores of every live candidate.
void SwapCandidateScores(int nA, PairEntry *pairTable);

}  // namespace tavrin
