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
    ColumnIndex nextDifferent;
    FindCandidates(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB, variant, lanesA, lanesB,
                   nextDifferent, false);
}

namespace {

// The search of one variant with one form of the slot test (RotationPairBits or its byte form).
template <bool kSector, unsigned (*kRotationBits)(const ASlotRegisters &, const BSlotLanes &, int)>
void SearchCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                      const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                      const ColumnIndex &columnIndexB, const ASlotLanes *lanesA, const BSlotLanes *lanesB,
                      const ColumnIndex &nextDifferent) {
    const int nA = headerA.count;
    const int tolX = 4 * std::max(headerA.halfWidth, headerB.halfWidth) / 3;
    const int tolY = 4 * std::max(headerA.halfHeight, headerB.halfHeight) / 3;
    SectorMatches matches;
    for (int i = 0; i < nA; ++i) {
        PairEntry &entry = pairTable[i];
        entry.count = 0;
        const MatchMinutia &ma = tableA[i];
        const ASlotRegisters la(lanesA[i]);
        const SearchWindow w = CandidateWindow(headerB, columnIndexB, nextDifferent, ma.x, tolX);
        const int yLo = ma.y - tolY, yHi = ma.y + tolY;
        for (int j = w.lo; j <= w.hi; ++j) {
            const int y = tableB[j].y;
            if (y < yLo || y > yHi) continue;
            // The slot tests of every A-B slot pair at once; the lists are built only when two
            // or more A slots agree with something, which is exactly when a candidate can result.
            const BSlotLanes &lb = lanesB[j];
            std::uint8_t masks[8];
            const unsigned r01 = kRotationBits(la, lb, 0);
            const unsigned r72 = kRotationBits(la, lb, 1);
            unsigned any;
            if (kSector) {
                any = (r01 | r01 >> 8 | r72) & 0xFF;
                if (!TwoOrMoreSlots(any)) continue;
                masks[0] = static_cast<std::uint8_t>(r01);
                masks[1] = static_cast<std::uint8_t>(r01 >> 8);
                masks[7] = static_cast<std::uint8_t>(r72);
                masks[2] = masks[3] = masks[4] = masks[5] = masks[6] = 0;
            } else {
                const unsigned r34 = kRotationBits(la, lb, 2);
                const unsigned r56 = kRotationBits(la, lb, 3);
                const unsigned all = r01 | r72 | r34 | r56;
                any = (all | all >> 8) & 0xFF;
                if (!TwoOrMoreSlots(any)) continue;
                masks[0] = static_cast<std::uint8_t>(r01);
                masks[1] = static_cast<std::uint8_t>(r01 >> 8);
                masks[7] = static_cast<std::uint8_t>(r72);
                masks[2] = static_cast<std::uint8_t>(r72 >> 8);
                masks[3] = static_cast<std::uint8_t>(r34);
                masks[4] = static_cast<std::uint8_t>(r34 >> 8);
                masks[5] = static_cast<std::uint8_t>(r56);
                masks[6] = static_cast<std::uint8_t>(r56 >> 8);
            }
            const LocalComparison lc = ListsFromMasks(tables, ma, tableB[j], masks, any, kSector, matches);
            if (lc.matched >= MatcherParams::kLeastMatchedSectors && lc.total >= MatcherParams::kLocalScoreFloor)
                AddCandidate(entry, j, matches, lc.total);
        }
    }
}

}  // namespace

void FindCandidates(const MatcherTables &tables, const MatchMinutia *tableA, const MatchHeader &headerA,
                    const MatchMinutia *tableB, const MatchHeader &headerB, PairEntry *pairTable,
                    const ColumnIndex &columnIndexB, NeighbourVariant variant, const ASlotLanes *lanesA,
                    const BSlotLanes *lanesB, ColumnIndex &nextDifferent, bool byteDistances) {
    BuildNextDifferent(columnIndexB, nextDifferent);
    const bool sector = variant == NeighbourVariant::kSector;
    if (sector && byteDistances)
        SearchCandidates<true, RotationPairBitsByte>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                                     lanesA, lanesB, nextDifferent);
    else if (sector)
        SearchCandidates<true, RotationPairBits>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                                 lanesA, lanesB, nextDifferent);
    else if (byteDistances)
        SearchCandidates<false, RotationPairBitsByte>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                                      lanesA, lanesB, nextDifferent);
    else
        SearchCandidates<false, RotationPairBits>(tables, tableA, headerA, tableB, headerB, pairTable, columnIndexB,
                                                  lanesA, lanesB, nextDifferent);
}

}  // namespace tavrin
