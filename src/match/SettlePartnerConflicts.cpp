#include "match/SettlePartnerConflicts.h"

namespace tavrin {

namespace {
constexpr int kRounds = 10;
}  // namespace

void DropTopCandidate(PairEntry &entry) {
    if (entry.count == 0) return;
    for (int k = 0; k + 1 < entry.count; ++k) entry.candidates[k] = entry.candidates[k + 1];
    --entry.count;
}

void SettlePartnerConflicts(int nA, PairEntry *pairTable) {
    // How many entries hold each B minutia as their top partner, kept up to date as top
    // candidates drop: an entry whose partner no other entry holds at the moment of its scan
    // meets nobody, so its scan is skipped.
    int holders[256] = {};
    for (int i = 0; i < nA; ++i)
        if (pairTable[i].count > 0) ++holders[pairTable[i].candidates[0].partner];
    auto drop = [&holders](PairEntry &x) {
        --holders[x.candidates[0].partner];
        DropTopCandidate(x);
        if (x.count > 0) ++holders[x.candidates[0].partner];
    };
    for (int round = 0; round < kRounds; ++round) {
        // A round without shared partners meets no conflict and ends the rounds unchanged.
        if (!TopPartnersShared(nA, pairTable)) break;
        bool conflict = false;
        for (int i = 0; i < nA; ++i) {
            PairEntry &e = pairTable[i];
            if (e.count == 0 || holders[e.candidates[0].partner] < 2) continue;
            for (int i2 = 0; i2 < nA && e.count > 0; ++i2) {
                PairEntry &e2 = pairTable[i2];
                if (i2 == i || e2.count == 0 || e2.candidates[0].partner != e.candidates[0].partner) continue;
                conflict = true;
                if (e.candidates[0].primary >= e2.candidates[0].primary) {
                    drop(e2);
                } else {
                    drop(e);
                    break;  // the scan of i ends for this round
                }
            }
        }
        if (!conflict) break;
    }
}

}  // namespace tavrin
