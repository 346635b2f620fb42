// Candidate partners: for every A minutia, the B minutiae inside the search window whose
// neighbourhoods agree in at least two slots, the best four by local score.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"
#include "match/SlotTops.h"
#include "match/SlotVectors.h"

namespace tavrin {

// First and last B position to visit for an A minutia at x, from B's column index: the
// minutiae with x within tolX of it (plus, at the upper edge, the last of the next larger x).
struct SearchWindow {
    int lo;
    int hi;
};

// Precomputed for B's index: at each column, the value at the first column after it whose
// entry differs (the entry itself when none differs).
void BuildNextDifferent(const ColumnIndex &index, ColumnIndex &nextDifferent);
SearchWindow CandidateWindow(const MatchHeader &headerB, const ColumnIndex &indexB, const ColumnIndex &nextDifferent,
                             int x, int tolX);

// Fills pairTable[0..nA-1] (count cleared per entry here; the other fields must be zero).
// The packed slots of both tables make the local comparisons fast; they hold nA and nB entries.
void FindCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                    const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                    const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                    const BSlotLanes *lanesB);
// The same with a caller's buffer for the precomputed search columns (kept across calls);
// byteDistances: both packs reported distances that fit byte lanes (the faster test);
// wide: take the 256-bit slot tests where WideVectorsAvailable() (the same results).
void FindCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                    const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                    const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                    const BSlotLanes *lanesB, ColumnIndex &nextDifferent, bool byteDistances, bool wide = false);
// The same with B's next-different columns already built (BuildNextDifferent of columnIndexB),
// for a B side that is compared many times.
void FindCandidatesBuilt(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                         const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                         const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                         const BSlotLanes *lanesB, const ColumnIndex &nextDifferent, bool byteDistances,
                         bool wide = false);

// Adds a candidate to an entry: appended while fewer than four, else it replaces the first
// lowest-scoring one when its score is larger.
void AddCandidate(PairEntry &entry, int partner, const SectorMatches &matches, int total);
// The same from the tops of the slots (free of shared B slots) and B's packed slots, which
// name the neighbours; the local score is tops.total.
void AddCandidate(PairEntry &entry, int partner, const SlotTops &tops, const BSlotLanes &b);

}  // namespace tavrin
