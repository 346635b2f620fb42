// Whole comparisons and the verification entries: result codes, mode equivalences, the pair
// list, the coincidence test, and templates with extreme header values.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "MatchTestUtil.h"
#include "match/CompareTemplates.h"
#include "match/CompareTwoFinger.h"
#include "match/FakeTest.h"
#include "match/VerifyTemplates.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Three templates for one trial: moved is derived from the same minutiae as a, while other comes
// from a separately drawn finger model.
struct FingerPair {
    Bytes a, moved, other;
};

// The draws from rng happen in a fixed order: model, base, moved, other. An extra or reordered
// draw changes every later template of a test with the same seed, and with it the scores that the
// fixed limits are checked against.
FingerPair MakeFingerPair(std::mt19937 &rng, int n = 45, int layout = kCapacity400) {
    const test::FingerModel f = test::RandomFingerModel(rng);
    std::vector<Minutia> base = test::FingerMinutiae(rng, f, n);
    std::vector<Minutia> moved = test::MovedImpression(rng, f, base);
    std::vector<Minutia> other = test::FingerMinutiae(rng, test::RandomFingerModel(rng), n);
    test::SortByXDescending(base);
    test::SortByXDescending(other);
    return {test::MakeTemplate(base, layout, 150, 200), test::MakeTemplate(moved, layout, 150, 200),
            test::MakeTemplate(other, layout, 150, 200)};
}

// Equality covers all three values, so one EXPECT_EQ also catches a right result code with a wrong
// score or pair count.
struct Outcome {
    int result, score, pairs;
    bool operator==(const Outcome &o) const { return result == o.result && score == o.score && pairs == o.pairs; }
};

Outcome Compare(const Bytes &a, const Bytes &b) {
    Outcome o{};
    o.result = CompareTemplates(a.data(), b.data(), o.score, o.pairs);
    return o;
}

// Starts from -1 so that an output the call leaves unwritten cannot pass for an expected 0.
Outcome TwoFinger(const Bytes &a, const Bytes &b, TwoFingerMode mode) {
    Outcome o{-1, -1, -1};
    o.result = CompareTwoFinger(a.data(), b.data(), o.score, o.pairs, 1, mode);
    return o;
}

// The two bad templates are refused for different reasons: t7 has only seven minutiae, while
// compact has 30 but the compact capacity. The code tells which side was refused, 5 for the first
// compared and 6 for the second, and score and pairs must both be 0.
TEST(CompareTemplates, UnusableTemplatesGiveTheirSidesCode) {
    std::mt19937 rng(21);
    const FingerPair p = MakeFingerPair(rng);
    std::vector<Minutia> seven = test::FingerMinutiae(rng, test::RandomFingerModel(rng), 7);
    test::SortByXDescending(seven);
    const Bytes t7 = test::MakeTemplate(seven);
    const Bytes compact = test::MakeTemplate(test::FingerMinutiae(rng, test::RandomFingerModel(rng), 30), kCapacityCompact,
                                             150, 200, 256);
    for (const Bytes *bad : {&t7, &compact}) {
        EXPECT_EQ(Compare(*bad, p.a), (Outcome{5, 0, 0}));
        EXPECT_EQ(Compare(p.a, *bad), (Outcome{6, 0, 0}));
        EXPECT_EQ(TwoFinger(*bad, p.a, kTwoFingerNearest), (Outcome{5, 0, 0}));
        EXPECT_EQ(TwoFinger(p.a, *bad, kTwoFingerNearest), (Outcome{6, 0, 0}));
        // Swapped modes: the second argument is compared first.
        EXPECT_EQ(TwoFinger(p.a, *bad, kTwoFingerNearestReverse), (Outcome{5, 0, 0}));
        // The bad template is passed first but compared second here, hence 6.
        EXPECT_EQ(TwoFinger(*bad, p.a, kTwoFingerSectorReverse), (Outcome{6, 0, 0}));
    }
}

TEST(CompareTemplates, NoSupportedCandidateMeansNoAnchor) {
    // Minutiae on a 200-pixel grid: neighbourhoods agree, but no two minutiae are within the
    // 150-pixel voting box.
    std::vector<Minutia> grid;
    // Nine minutiae, so the template is not refused for its count. The directions are all
    // different: gx = gy = -1 gives 4 * 11 = 44, and gx = gy = 1 gives 12 * 11 = 132, which wraps
    // to 4.
    for (int gx = -1; gx <= 1; ++gx)
        for (int gy = -1; gy <= 1; ++gy) grid.push_back(Minutia{200 * gx, 200 * gy, (gx + 3 * gy + 8) * 11 % 128, 1});
    test::SortByXDescending(grid);
    const Bytes t = test::MakeTemplate(grid, kCapacity400, 300, 300);
    // Even identical templates end with 104 here, so the code reports missing support from nearby
    // minutiae, not a difference between the two sides.
    EXPECT_EQ(Compare(t, t), (Outcome{104, 0, 0}));
    EXPECT_EQ(TwoFinger(t, t, kTwoFingerNearest).result, 104);
}

// The trials cover 30 to 57 minutiae and alternate between the two layouts. Each reverse mode must
// equal its forward mode with the arguments exchanged, for matching and for non-matching fingers,
// so score and pair count may depend on the order but not on the mode's name.
TEST(CompareTwoFinger, ModesAreTheDocumentedCompositions) {
    std::mt19937 rng(22);
    for (int trial = 0; trial < 10; ++trial) {
        const FingerPair p = MakeFingerPair(rng, 30 + 3 * trial, trial % 2 ? kCapacity600 : kCapacity400);
        for (const Bytes *b : {&p.moved, &p.other}) {
            EXPECT_EQ(TwoFinger(p.a, *b, kTwoFingerSector), Compare(p.a, *b));
            EXPECT_EQ(TwoFinger(p.a, *b, kTwoFingerSectorReverse), Compare(*b, p.a));
            EXPECT_EQ(TwoFinger(p.a, *b, kTwoFingerNearestReverse), TwoFinger(*b, p.a, kTwoFingerNearest));
        }
    }
}

// The sector form must reach the top score of 9999 with all 50 minutiae paired. The nearest form
// is held only to a lower limit.
TEST(CompareTemplates, ATemplateAgainstItselfPairsEveryMinutia) {
    std::mt19937 rng(23);
    const FingerPair p = MakeFingerPair(rng, 50);
    const Outcome self = Compare(p.a, p.a);
    EXPECT_EQ(self.result, 0);
    EXPECT_EQ(self.score, 9999);
    EXPECT_EQ(self.pairs, 50);
    const Outcome nearest = TwoFinger(p.a, p.a, kTwoFingerNearest);
    EXPECT_EQ(nearest.result, 0);
    EXPECT_GT(nearest.score, 3109);
}

TEST(PairList, ListsTheFirst92PairsInAOrder) {
    std::mt19937 rng(24);
    // 128 minutiae in a 600-byte template of a wide image: more than 92 pairs with itself.
    std::vector<Minutia> m = test::FingerMinutiae(rng, test::RandomFingerModel(rng), 128, 300, 300, 14);
    test::SortByXDescending(m);
    const Bytes t = test::MakeTemplate(m, kCapacity600, 320, 320);
    MatchedPairs list;
    int score = 0, pairs = 0;
    ASSERT_EQ(CompareTemplates(t.data(), t.data(), score, pairs, &list), 0);
    ASSERT_GT(pairs, 92);
    for (int k = 0; k < 92; ++k) {
        EXPECT_EQ(list.aColumn[k], list.bColumn[k]) << k;
        EXPECT_EQ(list.aRow[k], list.bRow[k]) << k;
        if (k > 0) {
            EXPECT_LE(list.aColumn[k], list.aColumn[k - 1]) << k;  // A order: x descending
        }
    }
    // Columns are x plus the half width, so an x of 290 is listed as 610. With the minutiae sorted
    // by descending x, the first listed pair belongs to m[0].
    EXPECT_EQ(list.aColumn[0], m[0].x + 320);
    // More than 92 coinciding pairs still count as a copy: the listed pairs share the weight.
    EXPECT_EQ(CoincidenceSum(list, pairs), 92 * (1000 / 92));
    EXPECT_EQ(FakeTest(t.data(), t.data()), kFakeTestCoincide);

    // A short list leaves the rest zero.
    const FingerPair p = MakeFingerPair(rng, 40);
    // The list still holds 92 entries from the comparison above, so the zeros checked below show
    // that a comparison clears the unused tail and does not just leave it alone.
    ASSERT_EQ(CompareTemplates(p.a.data(), p.moved.data(), score, pairs, &list), 0);
    ASSERT_GT(pairs, 0);
    // Also keeps the index list.aColumn[pairs] inside the array.
    ASSERT_LT(pairs, 92);
    EXPECT_EQ(list.aColumn[pairs], 0);
    EXPECT_EQ(list.bRow[91], 0);
}

// The rows of each pair are equal throughout, so the distance between paired positions is just the
// column difference. The list is filled by hand, which tests the sum without running a comparison.
TEST(FakeTest, CoincidenceOfPairedPositions) {
    MatchedPairs list{};
    list.aColumn[0] = list.bColumn[0] = 100;
    list.aRow[0] = list.bRow[0] = 50;
    EXPECT_EQ(CoincidenceSum(list, 1), 1000);  // w = 1000
    for (int k = 0; k < 4; ++k) {
        list.aColumn[k] = 100 + 10 * k;
        list.bColumn[k] = 103 + 10 * k;  // 3 pixels apart
        list.aRow[k] = list.bRow[k] = 60;
    }
    EXPECT_EQ(CoincidenceSum(list, 4), 4 * 142);  // w = 250, each floor(4 * 250 / 7)
    list.bColumn[3] = 100 + 30 + 149;             // 149 apart: adds nothing
    EXPECT_EQ(CoincidenceSum(list, 4), 3 * 142);
    // With a count of 0 the entries still in the list are ignored.
    EXPECT_EQ(CoincidenceSum(list, 0), 0);

    // A second impression moved by up to 60 pixels is no copy; an identical one is.
    std::mt19937 rng(25);
    const FingerPair p = MakeFingerPair(rng);
    EXPECT_EQ(FakeTest(p.a.data(), p.a.data()), kFakeTestCoincide);
    std::vector<Minutia> shifted;
    // Adding the same 25 to each x keeps the stored order, so the shifted template stays sorted as
    // p.a is.
    for (int i = 0; i < p.a[kOffCount]; ++i) {
        Minutia mm = DecodeMinutia(&p.a[static_cast<std::size_t>(kHeaderSize + 4 * i)]);
        mm.x += 25;
        shifted.push_back(mm);
    }
    const Bytes s = test::MakeTemplate(shifted, kCapacity400, 150, 200);
    int score = 0, pairs = 0;
    ASSERT_EQ(CompareTemplates(p.a.data(), s.data(), score, pairs), 0);
    // Enough pairs must be found first. Otherwise the pass below could come from an empty pair
    // list and not from the distance between the paired positions.
    EXPECT_GT(pairs, 20);
    EXPECT_EQ(FakeTest(p.a.data(), s.data()), kFakeTestPass);
}

TEST(Verify, OneToOneNeedsBothDirectionsAboveTheThreshold) {
    std::mt19937 rng(26);
    const FingerPair p = MakeFingerPair(rng);
    // Levels run from 0 to 9. Level 10 gets its own code even for identical templates, which would
    // pass at any valid level.
    EXPECT_EQ(VerifyOne2One(p.a.data(), p.a.data(), 10), kVerifyBadLevel);
    EXPECT_EQ(VerifyOne2One(p.a.data(), p.a.data(), 9), kVerifyPass);
    EXPECT_EQ(VerifyOne2One(p.a.data(), p.other.data(), 0), kVerifyOne2OneFail);
    std::vector<Minutia> seven = test::FingerMinutiae(rng, test::RandomFingerModel(rng), 7);
    test::SortByXDescending(seven);
    const Bytes t7 = test::MakeTemplate(seven);
    // An unusable template is reported as an ordinary failure, not with a code of its own.
    EXPECT_EQ(VerifyOne2One(p.a.data(), t7.data(), 0), kVerifyOne2OneFail);

    // The decision is "strictly above" the level's threshold in both directions.
    int s1 = 0, s2 = 0, n = 0;
    // The two directions are scored separately because they can differ. The pair count goes into n
    // both times and is not used.
    CompareTemplates(p.moved.data(), p.a.data(), s1, n);
    CompareTemplates(p.a.data(), p.moved.data(), s2, n);
    for (std::uint32_t level = 0; level < 10; ++level) {
        // A score equal to the threshold fails, and one direction at or below it is enough to fail
        // the whole check.
        const bool pass = s1 > kVerifyThresholds[level] && s2 > kVerifyThresholds[level];
        EXPECT_EQ(VerifyOne2One(p.a.data(), p.moved.data(), level), pass ? kVerifyPass : kVerifyOne2OneFail) << level;
    }
}

// The first two arguments are the enrolled templates and the third is the probe. An unusable or
// non-matching first template must not end the check before the second is tried.
TEST(Verify, AProbeMatchingEitherEnrolledTemplatePasses) {
    std::mt19937 rng(27);
    const FingerPair p = MakeFingerPair(rng);
    std::vector<Minutia> seven = test::FingerMinutiae(rng, test::RandomFingerModel(rng), 7);
    test::SortByXDescending(seven);
    const Bytes t7 = test::MakeTemplate(seven);
    EXPECT_EQ(VerifyEnrolled(t7.data(), p.a.data(), p.moved.data(), 5), kVerifyPass);  // A1 unusable
    EXPECT_EQ(VerifyEnrolled(p.a.data(), p.other.data(), p.moved.data(), 5), kVerifyPass);
    EXPECT_EQ(VerifyEnrolled(p.other.data(), t7.data(), p.moved.data(), 0), kVerifyNoMatch);
    // Levels outside the table never pass.
    for (const int level : {-1, 10, 1000}) EXPECT_EQ(VerifyEnrolled(p.a.data(), p.a.data(), p.a.data(), level), kVerifyNoMatch);
}

// Any header values: counts up to 255 with minutiae anywhere, half sizes 0..65535. The
// comparison must stay inside its tables (the sanitizer build checks) and give a valid result.
TEST(CompareTemplates, ExtremeHeadersStayInBounds) {
    std::mt19937 rng(28);
    std::uniform_int_distribution<int> byte(0, 255), count(8, 255);
    const int halfSizes[] = {0, 1, 150, 511, 512, 800, 4000, 65535};
    for (int trial = 0; trial < 60; ++trial) {
        Bytes t[2];
        for (Bytes &b : t) {
            b.assign(kMaxTemplateBytes, 0);
            // The whole buffer is randomised first and the header fields are set afterwards; the
            // other order would overwrite them. A count of at least 8 and the 600 capacity keep
            // both templates usable, which is why only 0 and 104 are accepted below.
            for (std::uint8_t &v : b) v = static_cast<std::uint8_t>(byte(rng));
            b[kOffCount] = static_cast<std::uint8_t>(trial < 10 ? 255 : count(rng));
            b[kOffCapacity] = kCapacity600;
            // 256 is a multiple of 8, so each half size is equally likely.
            WriteU16LE(&b[kOffHalfWidth], static_cast<std::uint16_t>(halfSizes[byte(rng) % 8]));
            WriteU16LE(&b[kOffHalfHeight], static_cast<std::uint16_t>(halfSizes[byte(rng) % 8]));
        }
        for (const NeighbourVariant v : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
            int score = -1, pairs = -1;
            MatchedPairs list;
            const int r = RunComparison(t[0].data(), t[1].data(), v, score, pairs, &list);
            EXPECT_TRUE(r == 0 || r == 104) << r;
            EXPECT_GE(score, 0);
            EXPECT_LE(score, 9999);
            EXPECT_GE(pairs, 0);
            // A minutia of the first template belongs to at most one pair, so its count bounds the
            // pairs.
            EXPECT_LE(pairs, t[0][kOffCount]);
            // Also runs without a pair list, and reuses score and pairs, so it has to come after
            // their range checks.
            const int self = RunComparison(t[0].data(), t[0].data(), v, score, pairs, nullptr);
            EXPECT_TRUE(self == 0 || self == 104) << self;
        }
    }
}

// A template of a 1600-pixel-wide image (half width 800) has a column index of 1600 entries
// and matches a moved copy of itself.
TEST(CompareTemplates, WideImageTemplatesMatch) {
    std::mt19937 rng(29);
    const test::FingerModel f = test::RandomFingerModel(rng);
    std::vector<Minutia> base = test::FingerMinutiae(rng, f, 60, 440, 300, 14);
    std::vector<Minutia> moved = test::MovedImpression(rng, f, base);
    test::SortByXDescending(base);
    // The half width of 800 goes well beyond the coordinate range of -511..511, so the outer
    // columns of the index stay empty while its size is still set by the header.
    const Bytes a = test::MakeTemplate(base, kCapacity600, 800, 400);
    const Bytes b = test::MakeTemplate(moved, kCapacity600, 800, 400);
    for (const NeighbourVariant v : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        int score = 0, pairs = 0;
        // Both neighbour variants must finish with a clear match, not merely stay inside their
        // tables.
        EXPECT_EQ(RunComparison(a.data(), b.data(), v, score, pairs, nullptr), 0);
        EXPECT_GT(score, 1467);
        EXPECT_GT(pairs, 15);
    }
}

}  // namespace
}  // namespace tavrin
