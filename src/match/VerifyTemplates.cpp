#include "match/VerifyTemplates.h"

#include "match/CompareTemplates.h"

namespace tavrin {

const std::int32_t kVerifyThresholds[kVerifyLevels] = {873, 1074, 1275, 1553, 1741, 2175, 2391, 2635, 3703, 4081};

int VerifyOne2One(const std::uint8_t *a, const std::uint8_t *b, std::uint32_t level) {
    if (level > 9) return kVerifyBadLevel;
    const int threshold = kVerifyThresholds[level];
    int s1 = 0, s2 = 0, pairs = 0;
    if (CompareTemplates(b, a, s1, pairs) != kCompareOk) return kVerifyOne2OneFail;
    if (CompareTemplates(a, b, s2, pairs) != kCompareOk) return kVerifyOne2OneFail;
    return (s2 > threshold && s1 > threshold) ? kVerifyPass : kVerifyOne2OneFail;
}

namespace {

// The better score of the two directions; a failed comparison (or a missing template)
// scores 0.
int BestOfBothDirections(const std::uint8_t *probe, const std::uint8_t *enrolled) {
    if (!probe || !enrolled) return 0;
    int s1 = 0, s2 = 0, pairs = 0;
    CompareTemplates(probe, enrolled, s1, pairs);
    CompareTemplates(enrolled, probe, s2, pairs);
    return s1 > s2 ? s1 : s2;
}

}  // namespace

int VerifyEnrolled(const std::uint8_t *enrolledA, const std::uint8_t *enrolledB, const std::uint8_t *probe,
                   std::int32_t level) {
    // The threshold table has ten levels; any other level is no match (fails closed).
    if (level < 0 || level > 9) return kVerifyNoMatch;
    const int threshold = kVerifyThresholds[level];
    const int sA = BestOfBothDirections(probe, enrolledA);
    if (sA >= 1 && sA > threshold) return kVerifyPass;
    const int sB = BestOfBothDirections(probe, enrolledB);
    if (sB >= 1 && sB > threshold) return kVerifyPass;
    return kVerifyNoMatch;
}

}  // namespace tavrin
