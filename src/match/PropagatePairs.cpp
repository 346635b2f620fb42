#include "match/PropagatePairs.h"

#include "match/ScorePropagatedPair.h"

#include <bit>

namespace tavrin {

namespace {

constexpr int kRounds = 5;
constexpr int kSlots = MatcherParams::kSectors;

// Fills the sector partners and scores of a freshly grown pair (a, b) from the pairs around it.
void FillSectorPartners(const MatchMinutia *tableA, int nA, const MatchMinutia *tableB, PairEntry *pairTable, int a,
                        int b, NeighbourVariant variant) {
    PairCandidate &c = pairTable[a].candidates[0];
    const MatchMinutia &ma = tableA[a];
    const MatchMinutia &mb = tableB[b];
    for (int s = 0; s < kSlots; ++s) {
        const int a2 = ma.slots[s].index;
        if (a2 >= nA || a2 == a || pairTable[a2].count == 0) continue;
        const int b2 = pairTable[a2].candidates[0].partner;
        bool found = false;
        if (variant == NeighbourVariant::kSector) {
            for (int t : {(s + kSlots - 1) % kSlots, s, (s + 1) % kSlots})
                if (mb.slots[t].index == b2) found = true;
        } else {
            for (int t = 0; t < kSlots; ++t)
                if (mb.slots[t].index == b2) found = true;
        }
        if (found) {
            c.sectorPartners[s] = static_cast<std::uint8_t>(b2);
            c.sectorScores[s] = pairTable[a2].candidates[0].primary;
        }
    }
}

}  // namespace

void PropagatePairs(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                    int nB, PairEntry *pairTable, NeighbourVariant variant) {
    for (int round = 0; round < kRounds; ++round) {
        bool added = false;
        for (int i = 0; i < nA; ++i) {
            if (pairTable[i].count == 0) continue;
            PairCandidate &ci = pairTable[i].candidates[0];
            // The slots that can steer, known before the first of them is visited: a visit
            // changes only the score of its own slot, and never takes i's pair away (only
            // other holders of a grown pair's partner lose theirs).
            unsigned live = 0;
            for (int s = 0; s < kSlots; ++s) live |= static_cast<unsigned>(ci.sectorScores[s] > 0) << s;
            for (; live != 0; live &= live - 1) {
                const int s = std::countr_zero(live);
                const int sectorScore = ci.sectorScores[s];
                const int a = tableA[i].slots[s].index;
                const int b = ci.sectorPartners[s];
                if (a >= nA || b >= nB) continue;
                PairEntry &ea = pairTable[a];
                if (ea.count > 0) {
                    // Without branches on the outcome: another partner means the slot no
                    // longer steers growth, the same partner keeps the larger score.
                    PairCandidate &ca = ea.candidates[0];
                    const bool same = ca.partner == b;
                    ci.sectorScores[s] = same ? sectorScore : 1;
                    ca.primary = (same & (sectorScore > ca.primary)) ? sectorScore : ca.primary;
                    continue;
                }
                if (tableA[a].type != tableB[b].type || ea.propagationState == kFailedTwice) continue;
                // Other pairs holding b must be grown ones no stronger than this slot; only
                // when all of them are do they give b up.
                bool blocked = false;
                for (int i2 = 0; i2 < nA && !blocked; ++i2) {
                    const PairEntry &e2 = pairTable[i2];
                    if (i2 == i || e2.count == 0 || e2.candidates[0].partner != b) continue;
                    blocked = e2.propagationState != kGrownOrFailedOnce || e2.candidates[0].primary > sectorScore;
                }
                if (blocked) continue;
                for (int i2 = 0; i2 < nA; ++i2) {
                    PairEntry &e2 = pairTable[i2];
                    if (i2 == i || e2.count == 0 || e2.candidates[0].partner != b) continue;
                    e2.count = 0;
                    e2.propagationState = kUntouched;
                }
                ea.candidates[0] = PairCandidate{};
                const int v = ScorePropagatedPair(tables, tableA, nA, tableB, pairTable, a, b);
                if (v == 0) {
                    ea.propagationState = ea.propagationState == kUntouched ? kGrownOrFailedOnce : kFailedTwice;
                    continue;
                }
                for (int q = 0; q < kSlots; ++q) ea.candidates[0].sectorPartners[q] = kEmptyIndex;
                FillSectorPartners(tableA, nA, tableB, pairTable, a, b, variant);
                ea.count = 1;
                ea.candidates[0].primary = v;
                ea.candidates[0].partner = static_cast<std::uint8_t>(b);
                ea.propagationState = kGrownOrFailedOnce;
                added = true;
            }
        }
        if (!added) break;
    }
}

}  // namespace tavrin
