// The top of every A slot's list straight from the packed slots, without building the lists.
//
// A candidate reads only the top entry of each slot's list, and when the tops of all slots
// name different B neighbours, settling claimed neighbours changes nothing: matched and
// total are then the count and sum of the tops. Each agreeing lane (A slot s, B slot t)
// gets the byte key (score << 3) | (7 - visit position of t), 0 where nothing agrees; the
// lane-wise maximum over the rotations is the top of slot s: its score and, among equal
// scores, the B slot visited first (the one the list insertion keeps in front). Visiting
// order: the sector variant visits B slots s - 1, s, s + 1; the nearest variant 0..7.
// Scores are 6..30 for agreeing lanes (so a key is never 0 there and fits a byte).
//
// Valid only with the distances in byte lanes (both packs reported that they fit).
#pragma once

#include <cstdint>

#include "match/MatchTypes.h"
#include "match/SlotVectors.h"

namespace tavrin {

struct SlotTops {
    std::uint8_t key[8];    // per A slot, as above
    std::uint8_t slotB[8];  // B slot of the top where key != 0
    int total = 0;          // sum of the top scores
    bool sharedSlot = false;  // two tops name one B slot: the full lists must settle it
};

// Portable form, lane by lane with the score tables (the tests hold the vector form to it).
SlotTops SlotTopsScalar(const MatcherTables &tables, const ASlotLanes &a, const BSlotLanes &b, bool sector);

inline int TopScore(std::uint8_t key) { return key >> 3; }

// The tops of all A slots of the pair from the byte lanes of both packs (see above). The
// sector variant reads rotation pairs 0 and 1 without the second half of pair 1 (rotation 2).
// Bit p of pairsWithAgreement clear: rotation pair p is known to agree nowhere (skipped).
// Out of line on purpose: inlined into the candidate search, the compiler keeps B's lanes
// for it across the mask tests of every pair, which costs more than the call.
SlotTops SlotTopsFromLanes(const MatcherTables &tables, const ASlotLanes &a, const BSlotLanes &b, bool sector,
                           unsigned pairsWithAgreement = 0xF);

// SlotTopsFromLanes with 256-bit operations, two rotation pairs at a time: the same tops.
// Only when WideVectorsAvailable() (builds without the wide functions take the 128-bit form).
SlotTops SlotTopsFromLanesWide(const MatcherTables &tables, const ASlotLanes &a, const BSlotLanes &b, bool sector,
                               unsigned pairsWithAgreement = 0xF);

// Settles tops that name one B slot without the lists, where that is exact. Settling keeps,
// of the slots whose tops name one B neighbour, the one with the highest score (the lowest
// slot among equal scores) and removes the others' tops, which exposes their second list
// entries. A slot with at most one agreement has none: its list is then empty. So when no
// removed slot is in `multi` (slots agreeing with two or more B slots), the settled lists
// hold just the kept tops: tops becomes them (removed keys cleared, total reduced), matched
// is set to the slots still holding a top, and true is returned. Otherwise false, tops as
// they were. Valid where the B slots name different neighbours. With `sector`, the tops
// lie within one slot of their own A slot (as the sector variant's do).
bool SettleTops(SlotTops &tops, unsigned multi, bool sector, int &matched);
// Portable form, slot pair by slot pair (the tests hold the vector form to it).
bool SettleTopsScalar(SlotTops &tops, unsigned multi, int &matched);

}  // namespace tavrin
