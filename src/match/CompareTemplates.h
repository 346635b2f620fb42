// One comparison of two FeatureTemplates: decoding and neighbourhoods, candidate pairing
// and the anchor, consistency and propagation, and the score.
//
// Contract: each buffer holds what its count byte implies (32 + 4n bytes); nothing else is
// read. Any header values are safe: counts up to 255, any 16-bit half width and height.
// Working memory is one workspace per thread, allocated on the thread's first comparison (and
// column indices of very wide templates per call); std::bad_alloc is the only exception that
// can leave. Comparisons on different threads may run at the same time.
#pragma once

#include <cstdint>

#include "match/MatchTypes.h"

namespace tavrin {

// Result codes of the comparison entries.
constexpr int kCompareOk = 0;
constexpr int kCompareFirstUnusable = 5;   // A has fewer than 8 minutiae or the compact layout
constexpr int kCompareSecondUnusable = 6;  // the same for B
constexpr int kCompareNoAnchor = 104;      // no candidate pair gathered any support

// The comparison with either neighbourhood structure. Score (0..9999) and pair count are set
// to 0 first and receive the results when the result is 0; pairList (may be null) then holds
// the paired positions of the first min(pairCount, 92) pairs, the rest zero.
int RunComparison(const std::uint8_t *templateA, const std::uint8_t *templateB, NeighbourVariant variant,
                  int &score, int &pairCount, MatchedPairs *pairList);

// The one-finger comparison (sector neighbourhoods): 0, 5, 6 or 104.
int CompareTemplates(const std::uint8_t *templateA, const std::uint8_t *templateB, int &score, int &pairCount,
                     MatchedPairs *pairList = nullptr);

}  // namespace tavrin
