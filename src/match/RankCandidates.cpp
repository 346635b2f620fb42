/*
 * Sorts the live candidates of each A minutia in place and then shortens count, so that entry 0 is
 * the top candidate later stages read and a count of 0 means unpaired.
 */
#include "match/RankCandidates.h"

#include <utility>

namespace tavrin {

void RankCandidates(int nA, PairEntry *pairTable) {
    for (int i = 0; i < nA; ++i) {
        PairEntry &e = pairTable[i];
        if (e.count >= 2) {
            // Selection: the first maximum of the rest moves to each position by swapping.
            for (int p = 0; p + 1 < e.count; ++p) {
                int best = p;
                for (int q = p + 1; q < e.count; ++q) {
                    const PairCandidate &cq = e.candidates[q], &cb = e.candidates[best];
                    if (cq.primary + cq.secondary > cb.primary + cb.secondary) best = q;
                }
                if (best != p) std::swap(e.candidates[p], e.candidates[best]);
            }
        }
        // The cut tests primary alone: (9, 30) sorts ahead of (20, 15), so both are dropped.
        int keep = 0;
        while (keep < e.count && e.candidates[keep].primary >= MatcherParams::kLocalScoreFloor) ++keep;
        e.count = static_cast<std::uint8_t>(keep);
    }
}

}  // namespace tavrin
