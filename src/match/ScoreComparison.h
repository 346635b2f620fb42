// The comparison score 0..9999 from the surviving pairs: their scaled consistency, adjusted
// by how many of each pair's neighbours are paired too, and the number of pairs.
#pragma once

#include "match/MatchTypes.h"

namespace tavrin {

struct ComparisonScore {
    int score = 0;
    int pairs = 0;
};

ComparisonScore ScoreComparison(const MatchMinutia *tableA, int nA, const PairEntry *pairTable,
                                NeighbourVariant variant);

// Scaled consistency q of a pair adjusted for k valid and m paired neighbours.
int AdjustedConsistency(int q, int k, int m, NeighbourVariant variant);

// The score from the sum of adjusted values, the pair count and the A minutia count.
int ScoreFromTotals(int total, int pairs, int nA);

}  // namespace tavrin
