// Exported matcher entries (FCD_*). Each export checks its pointers, runs the internal
// comparison and turns an allocation failure into "no match": no exception crosses the C
// boundary. A template pointer must address the bytes its count byte implies (32 + 4n).
// Null score or pair-count outputs are allowed and simply not written.
#include <new>

#include "match/CompareTemplates.h"
#include "match/CompareTwoFinger.h"
#include "match/FakeTest.h"
#include "match/VerifyTemplates.h"
#include "tavrin.h"

using namespace tavrin;

namespace {

// A null template cannot be decoded: 5 for the template compared first, 6 for the second.
int32_t RunTwoFinger(const uint8_t *a, const uint8_t *b, int32_t *scoreOut, int32_t *pairsOut, int32_t prepare,
                     TwoFingerMode mode) {
    // Both outputs are zeroed before any check, so an early return or an exception leaves 0 there
    // and not the caller's old values.
    if (scoreOut) *scoreOut = 0;
    if (pairsOut) *pairsOut = 0;
    // The swap serves the null checks alone: the reverse modes take b first, so a null a is then
    // reported as kCompareSecondUnusable. CompareTwoFinger still gets a and b in the caller's
    // order, with the mode to tell it the direction.
    const bool swapped = mode == kTwoFingerNearestReverse || mode == kTwoFingerSectorReverse;
    const uint8_t *first = swapped ? b : a;
    const uint8_t *second = swapped ? a : b;
    if (!first) return kCompareFirstUnusable;
    if (!second) return kCompareSecondUnusable;
    try {
        // Results go into locals first, so a comparison that throws halfway leaves the caller's
        // outputs at 0.
        int score = 0, pairs = 0;
        const int r = CompareTwoFinger(a, b, score, pairs, prepare, mode);
        if (scoreOut) *scoreOut = score;
        if (pairsOut) *pairsOut = pairs;
        return r;
    } catch (...) {
        return kCompareNoAnchor;
    }
}

}  // namespace

extern "C" {

TAVRIN_API int32_t FCD_CompareTwo(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount) {
    // The entries without a prepare parameter fix it at 1; the Verify2finger family passes the
    // caller's value through unchanged.
    return RunTwoFinger(a, b, score, pairCount, 1, kTwoFingerSector);
}

TAVRIN_API int32_t FCD_Match2fingerRegion(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount) {
    return FCD_CompareTwo(a, b, score, pairCount);
}

TAVRIN_API int32_t FCD_Match2finger(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount) {
    return RunTwoFinger(a, b, score, pairCount, 1, kTwoFingerNearest);
}

TAVRIN_API int32_t FCD_CompareTwo_Old(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount) {
    return FCD_Match2finger(a, b, score, pairCount);
}

TAVRIN_API int32_t FCD_Verify2finger(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount,
                                     int32_t prepare) {
    return RunTwoFinger(a, b, score, pairCount, prepare, kTwoFingerNearest);
}

TAVRIN_API int32_t FCD_Verify2fingerReverse(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount,
                                            int32_t prepare) {
    return RunTwoFinger(a, b, score, pairCount, prepare, kTwoFingerNearestReverse);
}

TAVRIN_API int32_t FCD_Verify2fingerRegion(const uint8_t *a, const uint8_t *b, int32_t *score, int32_t *pairCount,
                                           int32_t prepare) {
    return RunTwoFinger(a, b, score, pairCount, prepare, kTwoFingerSector);
}

TAVRIN_API int32_t FCD_Verify2fingerReverseRegion(const uint8_t *a, const uint8_t *b, int32_t *score,
                                                  int32_t *pairCount, int32_t prepare) {
    return RunTwoFinger(a, b, score, pairCount, prepare, kTwoFingerSectorReverse);
}

TAVRIN_API int32_t FCD_VerifyOne2One(const uint8_t *a, const uint8_t *b, uint32_t level) {
    // The level is unsigned, so a negative number from the caller arrives as a huge value and is
    // refused here too; 0 to 9 pass. This test comes before the pointer test, so a bad level
    // together with a null template gives kVerifyBadLevel.
    if (level > 9) return kVerifyBadLevel;
    if (!a || !b) return kVerifyOne2OneFail;
    try {
        return VerifyOne2One(a, b, level);
    } catch (...) {
        return kVerifyOne2OneFail;
    }
}

TAVRIN_API int32_t FCD_Verify(const uint8_t *enrolledA, const uint8_t *enrolledB, const uint8_t *probe, int32_t level) {
    // Only the probe is tested here. The enrolled pointers and the level reach VerifyEnrolled as
    // given, so their handling belongs there.
    if (!probe) return kVerifyNoMatch;
    try {
        return VerifyEnrolled(enrolledA, enrolledB, probe, level);
    } catch (...) {
        return kVerifyNoMatch;
    }
}

TAVRIN_API int32_t FCD_FakeTest(const uint8_t *a, const uint8_t *b) {
    // A null template gives the same result as a passed test, and so does an exception below. A
    // pass can therefore also mean that the test did not run to its end.
    if (!a || !b) return kFakeTestPass;
    try {
        return FakeTest(a, b);
    } catch (...) {
        return kFakeTestPass;
    }
}

}  // extern "C"
