// Local comparison of an A minutia and a B minutia by their neighbourhoods alone: which
// neighbours of A agree with a neighbour of B in distance, relative angle and direction
// difference, with B neighbours claimed by several slots settled.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"
#include "match/SlotVectors.h"

namespace tavrin {

struct LocalComparison {
    int matched = 0;  // slots with an agreeing B neighbour
    int total = 0;    // sum of their top scores
};

// Fills matches (cleared here) for the pair (i of A, j of B) and settles claimed neighbours.
LocalComparison CompareNeighbourhoods(const MatcherTables &tables, const MatchMinutia *tableA, int nA, int i,
                                      const MatchMinutia *tableB, int nB, int j, NeighbourVariant variant,
                                      SectorMatches &matches);

// The same comparison from the packed slots of both minutiae (PackASlots / PackBSlots of
// the two tables): every slot pair is tested at once and the lists are built only when two
// or more A slots agree with something, which is exactly when a candidate can result.
LocalComparison CompareNeighbourhoodsPacked(const MatcherTables &tables, const MatchMinutia &ma, const ASlotLanes &la,
                                            const MatchMinutia &mb, const BSlotLanes &lb, NeighbourVariant variant,
                                            SectorMatches &matches);

// At least two A slots agree with something: the least for a candidate.
inline bool TwoOrMoreSlots(unsigned slotBits) { return (slotBits & (slotBits - 1)) != 0; }

// The lists of the slots in `any` from the agreement masks of AgreementMasks (computed for
// the variant), then the claimed neighbours settled.
LocalComparison ListsFromMasks(const MatcherTables &tables, const MatchMinutia &ma, const MatchMinutia &mb,
                               const std::uint8_t masks[8], unsigned any, bool sector, SectorMatches &matches);

// Inserts {score, b} into slot s's list before the first entry whose score it strictly
// exceeds; the third entry falls off, a score that exceeds none is dropped.
void InsertSectorMatch(SectorMatches &matches, int s, int score, int b);

// Settles B neighbours that top the lists of several slots, in rounds (at most 20), and
// returns matched and total of the last round.
LocalComparison SettleClaimedNeighbours(SectorMatches &matches);

}  // namespace tavrin
