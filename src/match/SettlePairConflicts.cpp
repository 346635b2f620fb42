#include "match/SettlePairConflicts.h"

namespace tavrin {

namespace {
constexpr int kRounds = 10;
}  // namespace

void SettlePairConflicts(int nA, PairEntry *pairTable, int floor) {
    for (int round = 0; round < kRounds; ++round) {
        if (!TopPartnersShared(nA, pairTable)) {
            // No pair meets another with its partner: the round only drops the pairs below
            // the floor and changes nothing else, so it is the last.
            for (int i = 0; i < nA; ++i)
                if (pairTable[i].count != 0 && pairTable[i].candidates[0].primary < floor) pairTable[i].count = 0;
            break;
        }
        bool changed = false;
        for (int i = 0; i < nA; ++i) {
            PairEntry &e = pairTable[i];
            if (e.count == 0) continue;
            PairCandidate &c = e.candidates[0];
            if (c.primary < floor) {
                e.count = 0;
                continue;
            }
            for (int i2 = 0; i2 < nA; ++i2) {
                PairEntry &e2 = pairTable[i2];
                if (i2 == i || e2.count == 0 || e2.candidates[0].partner != c.partner) continue;
                if (c.primary < e2.candidates[0].primary) {
                    c.primary = 1;
                    changed = true;
                    break;
                }
                e2.candidates[0].primary = 1;
            }
        }
        if (!changed) break;
    }
}

}  // namespace tavrin
