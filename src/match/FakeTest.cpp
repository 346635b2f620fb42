#include "match/FakeTest.h"

#include <cstdlib>

#include "match/CompareTemplates.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

namespace {
constexpr int kNear = 7;
constexpr int kCoincidenceCut = 751;
}  // namespace

int CoincidenceSum(const MatchedPairs &list, int pairCount) {
    // Only the first 92 pairs are listed; they stand for all of them, so the weight is shared
    // among the listed pairs (a copied template with more than 92 pairs still sums to ~1000).
    const int listed = pairCount < MatcherParams::kMaxListedPairs ? pairCount : MatcherParams::kMaxListedPairs;
    if (listed < 1) return 0;
    const int w = 1000 / listed;
    const std::uint8_t *dist = DistanceTable();
    int sum = 0;
    for (int p = 0; p < listed; ++p) {
        const int dx = std::abs(list.aColumn[p] - list.bColumn[p]);
        const int dy = std::abs(list.aRow[p] - list.bRow[p]);
        if (dx >= kLookupSide || dy >= kLookupSide) continue;
        const int d = dist[dx * kLookupSide + dy];
        if (d < kNear) sum += (kNear - d) * w / kNear;
    }
    return sum;
}

int FakeTest(const std::uint8_t *a, const std::uint8_t *b) {
    MatchedPairs list;
    int score = 0, pairs = 0;
    CompareTemplates(a, b, score, pairs, &list);  // a failed comparison leaves 0 pairs
    if (pairs < 1) return kFakeTestPass;
    return CoincidenceSum(list, pairs) >= kCoincidenceCut ? kFakeTestCoincide : kFakeTestPass;
}

}  // namespace tavrin
