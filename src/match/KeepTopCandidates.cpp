/*
 * Shortens candidate lists in place by lowering counts alone.
 */
#include "match/KeepTopCandidates.h"

namespace tavrin {

void KeepTopCandidates(int nA, PairEntry *pairTable) {
    // Nothing is sorted here, so the top candidate must already be first.
    for (int i = 0; i < nA; ++i)
        if (pairTable[i].count > 1) pairTable[i].count = 1;
}

}  // namespace tavrin
