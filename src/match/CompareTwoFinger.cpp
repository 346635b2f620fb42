/*
 * Turns a mode into one RunComparison call, choosing the neighbourhood structure and which
 * template plays A. Result codes follow the compared order, so in a reverse mode 5 refers to
 * second.
 */
#include "match/CompareTwoFinger.h"

#include "match/CompareTemplates.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

int CompareTwoFinger(const std::uint8_t *first, const std::uint8_t *second, int &score, int &pairCount,
                     int prepareFlag, TwoFingerMode mode) {
    if (prepareFlag == 1) PrepareMatcher();  // RunComparison prepares on first use anyway
    const bool swapped = mode == kTwoFingerNearestReverse || mode == kTwoFingerSectorReverse;
    // A mode value outside the enum falls through to nearest neighbourhoods in the given order.
    const NeighbourVariant variant =
        (mode == kTwoFingerSector || mode == kTwoFingerSectorReverse) ? NeighbourVariant::kSector : NeighbourVariant::kNearest;
    return RunComparison(swapped ? second : first, swapped ? first : second, variant, score, pairCount, nullptr);
}

}  // namespace tavrin
