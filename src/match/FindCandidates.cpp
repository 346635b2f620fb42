#include "match/FindCandidates.h"

#include <algorithm>

#include "match/CompareNeighbourhoods.h"

namespace tavrin {

void BuildNextDifferent(const ColumnIndex &index, ColumnIndex &next) {
    const int size = static_cast<int>(index.size());
    next.resize(index.size());
    // Walk from the right: the first differing value after c is index[c + 1] when that
    // differs from index[c], else whatever column c + 1 found (its own value when nothing
    // after it differs, which then equals index[c]).
    next[static_cast<std::size_t>(size - 1)] = index[static_cast<std::size_t>(size - 1)];
    for (int c = size - 2; c >= 0; --c) {
        const auto uc = static_cast<std::size_t>(c);
        next[uc] = index[uc + 1] != index[uc] ? index[uc + 1] : next[uc + 1];
    }
}

SearchWindow CandidateWindow(const MatchHeader &headerB, const ColumnIndex &indexB, const ColumnIndex &nextDifferent,
                             int x, int tolX) {
    const int size = static_cast<int>(indexB.size());
    SearchWindow w{};
    const int cHi = headerB.halfWidth + x - tolX;
    w.hi = cHi < 0 ? headerB.count - 1 : indexB[static_cast<std::size_t>(std::min(cHi, size - 1))];
    const int cLo = headerB.halfWidth + x + tolX;
    if (cLo > size - 1) w.lo = 0;
    else if (cLo < 0) w.lo = indexB[0];
    else w.lo = nextDifferent[static_cast<std::size_t>(cLo)];
    return w;
}

void AddCandidate(PairEntry &entry, int partner, const SectorMatches &matches, int total) {
    int slot;
    if (entry.count < MatcherParams::kMaxCandidates) {
        slot = entry.count++;
    } else {
        slot = 0;
        for (int k = 1; k < MatcherParams::kMaxCandidates; ++k)
            if (entry.candidates[k].primary < entry.candidates[slot].primary) slot = k;
        if (total <= entry.candidates[slot].primary) return;
    }
    PairCandidate &c = entry.candidates[slot];
    c = PairCandidate{};
    c.partner = static_cast<std::uint8_t>(partner);
    c.primary = total;
    for (int s = 0; s < MatcherParams::kSectors; ++s) {
        c.sectorScores[s] = matches.entries[s][0].score;
        c.sectorPartners[s] = matches.entries[s][0].score > 0 ? matches.entries[s][0].neighbour : kEmptyIndex;
    }
}

void FindCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                    const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                    const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                    const BSlotLanes *lanesB) {
    const int nA = headerA.count;
    const int tolX = 4 * std::max(headerA.halfWidth, headerB.halfWidth) / 3;
    const int tolY = 4 * std::max(headerA.halfHeight, headerB.halfHeight) / 3;
    ColumnIndex nextDifferent;
    BuildNextDifferent(columnIndexB, nextDifferent);
    SectorMatches matches;
    for (int i = 0; i < nA; ++i) {
        PairEntry &entry = pairTable[i];
        entry.count = 0;
        const MatchMinutia &ma = tableA[i];
        const SearchWindow w = CandidateWindow(headerB, columnIndexB, nextDifferent, ma.x, tolX);
        for (int j = w.lo; j <= w.hi; ++j) {
            const int y = tableB[j].y;
            if (y < ma.y - tolY || y > ma.y + tolY) continue;
            const LocalComparison lc =
                CompareNeighbourhoodsPacked(tables, ma, lanesA[i], tableB[j], lanesB[j], variant, matches);
            if (lc.matched >= MatcherParams::kLeastMatchedSectors && lc.total >= MatcherParams::kLocalScoreFloor)
                AddCandidate(entry, j, matches, lc.total);
        }
    }
}

}  // namespace tavrin
