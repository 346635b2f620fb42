// Grows new pairs from the neighbourhoods of established ones: a neighbour of a paired A
// minutia whose slot agreed with a neighbour of its partner becomes a pair when the nearby
// pairs confirm it.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

void PropagatePairs(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                    int nB, PairEntry *pairTable, NeighbourVariant variant);

}  // namespace tavrin
