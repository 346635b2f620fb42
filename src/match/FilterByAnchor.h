// Drops (sets the primary score to 0 of) every candidate whose geometry relative to the
// anchor pair disagrees between the two templates.
#pragma once

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

void FilterByAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                    PairEntry *pairTable, const AnchorPair &anchor);

}  // namespace tavrin
