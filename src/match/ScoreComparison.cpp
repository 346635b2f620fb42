/*
 * Sums the adjusted consistency of every paired A minutia and maps that sum, the pair count and
 * the table size to the score. The pair table is only read, so scaledConsistency must be final in
 * each live entry's top candidate.
 */
#include "match/ScoreComparison.h"

#include <cmath>

namespace tavrin {

int AdjustedConsistency(int q, int k, int m, NeighbourVariant variant) {
    if (m < 2) return 0;
    // Here k >= m >= 2, so the division is defined: q = 80, k = 8, m = 3 gives 30, or 40 for the
    // nearest variant.
    if (m <= 3) return variant == NeighbourVariant::kSector ? m * q / k : q >> 1;
    if (m <= 5) return q;
    return 15 * q / 10;
}

int ScoreFromTotals(int total, int pairs, int nA) {
    if (nA < 1) return 0;
    // Example: total 1500, 15 pairs, nA 40 give v = 5000, u = 3401, w = 7849, g = 76898, f = 6035,
    // share = 7250 and a score of 4375.
    const int v = static_cast<int>(std::trunc(total * 10000.0 / ((nA < 30 ? nA : 30) * 100)));
    if (v >= 15000) return 9999;
    const int u = 5000000 / (v * 20000 / 100000 + 470);
    int w = v * 15000 / 100000 - u + 10500;
    if (w < 0) w = 0;
    if (w > 15000) w = 15000;
    int f;
    if (w >= 15000 || pairs >= 30) {
        f = w;
    } else {
        // Grows with the number of pairs; above 100000 from 25 pairs on, negative with none.
        const int g = (5722 - 86 * pairs) * pairs - 11800 / (pairs + 1) + 11155;
        if (g > 100000) f = w;
        else if (g < 0) f = 0;
        else f = g * w / 100000;
    }
    if (f >= 10000) f = 9999;
    const int share = pairs * 10000 / nA + 3500;
    return (share < 10000 ? share : 10000) * f / 10000;
}

ComparisonScore ScoreComparison(const MatchMinutia *tableA, int nA, const PairEntry *pairTable,
                                NeighbourVariant variant) {
    ComparisonScore result;
    int total = 0;
    for (int i = 0; i < nA; ++i) {
        if (pairTable[i].count == 0) continue;
        int k = 0, m = 0;
        for (const NeighbourSlot &slot : tableA[i].slots) {
            // Also skips empty slots, since 255 is never below nA.
            if (slot.index >= nA) continue;
            ++k;
            if (pairTable[slot.index].count > 0) ++m;
        }
        total += AdjustedConsistency(pairTable[i].candidates[0].scaledConsistency, k, m, variant);
        ++result.pairs;
    }
    result.score = ScoreFromTotals(total, result.pairs, nA);
    return result;
}

}  // namespace tavrin
