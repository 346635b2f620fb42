#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "eval/Collection.h"
#include "eval/ErrorRates.h"

namespace tavrin::eval {
namespace {

TEST(ImageNames, SplitAtTheLastUnderscore) {
    struct Case {
        const char *stem;
        bool ok;
        const char *finger;
        int impression;
    } cases[] = {
        {"101_1", true, "101", 1},        {"left-thumb_2_12", true, "left-thumb_2", 12},
        {"f_007", true, "f", 7},          {"101", false, "", 0},
        {"_3", false, "", 0},             {"101_", false, "", 0},
        {"101_1a", false, "", 0},         {"101_0", false, "", 0},
        {"101_-1", false, "", 0},         {"101_1234567", false, "", 0},
    };
    for (const Case &c : cases) {
        ImageName name;
        EXPECT_EQ(ParseImageStem(c.stem, name), c.ok) << c.stem;
        if (c.ok) {
            EXPECT_EQ(name.finger, c.finger) << c.stem;
            EXPECT_EQ(name.impression, c.impression) << c.stem;
        }
    }
}

TEST(Collections, OrderedByFingerThenImpressionNumber) {
    Collection c;
    std::string error;
    ASSERT_TRUE(MakeCollection("db", {"b_10.pgm", "README.md", "b_2.PNG", "a_1.tif", "notes_1.txt", "b_1.bmp"}, c, error))
        << error;
    ASSERT_EQ(c.images.size(), 4u);
    EXPECT_EQ(c.images[0].file, "a_1.tif");
    EXPECT_EQ(c.images[1].file, "b_1.bmp");
    EXPECT_EQ(c.images[2].file, "b_2.PNG");
    EXPECT_EQ(c.images[3].file, "b_10.pgm");  // 10 after 2: impressions are numbers
    EXPECT_EQ(c.fingers, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.images[3].fingerIndex, 1);
    EXPECT_EQ(c.label, "db");

    EXPECT_FALSE(MakeCollection("db", {"a_1.pgm", "a_01.png"}, c, error));
    EXPECT_NE(error.find("same finger and impression"), std::string::npos) << error;
    EXPECT_FALSE(MakeCollection("db", {"README.md"}, c, error));
}

// Three fingers with three impressions each.
Collection NineImages() {
    Collection c;
    std::string error;
    EXPECT_TRUE(MakeCollection("db", {"1_1.pgm", "1_2.pgm", "1_3.pgm", "2_1.pgm", "2_2.pgm", "2_3.pgm", "3_1.pgm", "3_2.pgm",
                                      "3_3.pgm"},
                               c, error));
    return c;
}

std::size_t CountUse(const std::vector<PlannedPair> &pairs, std::uint8_t use) {
    return static_cast<std::size_t>(std::count_if(pairs.begin(), pairs.end(), [use](const PlannedPair &p) { return (p.use & use) != 0; }));
}

TEST(Protocol, GenuineAndImpostorPairs) {
    const Collection c = NineImages();
    const auto first = PlanComparisons(c, {});
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(CountUse(first, kUseGenuine), 9u);   // 3 pairs of impressions per finger
    EXPECT_EQ(CountUse(first, kUseImpostor), 3u);  // first impressions of 3 fingers
    for (const PlannedPair &p : first) {
        EXPECT_LT(p.a, p.b);
        const bool same = c.images[p.a].finger == c.images[p.b].finger;
        EXPECT_EQ(same, p.use == kUseGenuine);
        if (!same) {
            EXPECT_TRUE(c.images[p.a].impression == 1 && c.images[p.b].impression == 1);
        }
    }
    const auto all = PlanComparisons(c, {true, 0});
    EXPECT_EQ(all.size(), 36u);  // every pair of the nine images
    EXPECT_EQ(CountUse(all, kUseImpostor), 27u);
}

TEST(Protocol, IdentificationComparesEveryProbeWithEveryEnrolledImpression) {
    const Collection c = NineImages();
    const IdentificationSets sets = SplitForIdentification(c, 2);
    ASSERT_EQ(sets.enrolled.size(), 3u);
    EXPECT_EQ(sets.enrolled[1], (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(sets.probes, (std::vector<std::uint32_t>{2, 5, 8}));

    const auto pairs = PlanComparisons(c, {false, 2});
    EXPECT_EQ(CountUse(pairs, kUseIdentification), 3u * 6u);
    // Verification pairs are made once even when identification needs them too: 12 verification
    // pairs, 6 of the 18 identification pairs are genuine pairs already, none first-impression
    // impostor pairs.
    EXPECT_EQ(pairs.size(), 12u + 12u);
    for (const PlannedPair &p : pairs)
        if (p.use == kUseIdentification) {
            EXPECT_EQ(c.images[p.a].impression, 3) << "a is the probe";
        }
}

TEST(ErrorRates, MatchMeansStrictlyAboveTheThreshold) {
    const ErrorRates r({10, 20, 30}, {5, 15});
    EXPECT_EQ(r.FalseNonMatches(20), 2u);  // 10 and 20 do not match at 20
    EXPECT_EQ(r.FalseMatches(15), 0u);     // 15 does not match at 15
    EXPECT_DOUBLE_EQ(r.Fmr(14), 0.5);
    EXPECT_EQ(r.Thresholds(), (std::vector<int>{-1, 5, 10, 15, 20, 30}));
    EXPECT_DOUBLE_EQ(r.Fmr(-1), 1.0);
    EXPECT_DOUBLE_EQ(r.Fnmr(-1), 0.0);
}

TEST(ErrorRates, EqualErrorRateCases) {
    struct Case {
        std::vector<int> genuine, impostor;
        double eer, low, high;
        int t1, t2;
    } cases[] = {
        // The rates are equal at t = 20.
        {{10, 20, 30, 40}, {5, 15, 25, 35}, 0.5, 0.5, 0.5, 20, 20},
        // t1 = 10 (FNMR 1/3, FMR 1/2), t2 = 15 (FNMR 1/3, FMR 0); t2's sum is smaller.
        {{10, 20, 30}, {5, 15}, 1.0 / 6, 0.0, 1.0 / 3, 10, 15},
        // A tie at 10 moves both rates: t1 = 0 (FNMR 0, FMR 1/4) has the smaller sum.
        {{10, 10, 10, 30}, {0, 0, 0, 10}, 1.0 / 8, 0.0, 0.25, 0, 10},
        // Perfect separation: FNMR 0 and FMR 0 at t = 5.
        {{10, 20}, {1, 5}, 0.0, 0.0, 0.0, 5, 5},
    };
    for (const Case &c : cases) {
        const EqualErrorRate e = ComputeEqualErrorRate(ErrorRates(c.genuine, c.impostor));
        EXPECT_DOUBLE_EQ(e.eer, c.eer) << "genuine " << c.genuine[0];
        EXPECT_DOUBLE_EQ(e.low, c.low);
        EXPECT_DOUBLE_EQ(e.high, c.high);
        EXPECT_EQ(e.t1, c.t1);
        EXPECT_EQ(e.t2, c.t2);
    }
    EXPECT_TRUE(std::isnan(ComputeEqualErrorRate(ErrorRates({}, {1, 2})).eer));
    EXPECT_TRUE(std::isnan(ComputeEqualErrorRate(ErrorRates({1}, {})).eer));
}

TEST(ErrorRates, FnmrAtFmrTakesTheTargetItselfAsMet) {
    std::vector<int> impostor(200);
    std::iota(impostor.begin(), impostor.end(), 0);  // 0..199
    const ErrorRates r({150, 250}, impostor);
    // 1 % of 200 is 2 false matches: met at t = 197 (198 and 199 above), where 150 fails.
    const OperatingPoint one = FnmrAtFmr(r, 100);
    EXPECT_EQ(one.threshold, 197);
    EXPECT_DOUBLE_EQ(one.fmr, 0.01);
    EXPECT_DOUBLE_EQ(one.fnmr, 0.5);
    // 0.1 % of 200 is no false match: t = 199.
    const OperatingPoint tenth = FnmrAtFmr(r, 1000);
    EXPECT_EQ(tenth.threshold, 199);
    EXPECT_DOUBLE_EQ(tenth.fmr, 0.0);
    EXPECT_DOUBLE_EQ(tenth.fnmr, 0.5);
    // Genuine scores below every impostor score: FNMR 0 is out of reach at any small FMR.
    EXPECT_DOUBLE_EQ(FnmrAtFmr(ErrorRates({1, 2}, {3, 4}), 100).fnmr, 1.0);
}

TEST(ErrorRates, DetCurveRunsFromEverythingMatchingToNothingMatching) {
    const auto det = DetCurve(ErrorRates({10, 20, 30}, {5, 15}));
    ASSERT_EQ(det.size(), 6u);
    EXPECT_DOUBLE_EQ(det.front().fmr, 1.0);
    EXPECT_DOUBLE_EQ(det.front().fnmr, 0.0);
    EXPECT_DOUBLE_EQ(det.back().fmr, 0.0);
    EXPECT_DOUBLE_EQ(det.back().fnmr, 1.0);
    for (std::size_t i = 1; i < det.size(); ++i) {
        EXPECT_LE(det[i].fmr, det[i - 1].fmr);
        EXPECT_GE(det[i].fnmr, det[i - 1].fnmr);
    }
}

TEST(Identification, TiesCountAgainstTheProbe) {
    EXPECT_EQ(IdentificationRank({5, 3, 2}, 0), 1);
    EXPECT_EQ(IdentificationRank({5, 9, 5}, 0), 3);  // one higher, one tied
    EXPECT_EQ(IdentificationRank({0, 0, 0}, 1), 3);  // nothing found: last
    EXPECT_EQ(IdentificationRank({7}, 0), 1);
    const auto cmc = CumulativeMatchCurve({1, 3, 2, 1}, 4);
    EXPECT_EQ(cmc, (std::vector<double>{0.5, 0.75, 1.0, 1.0}));
    EXPECT_TRUE(std::isnan(CumulativeMatchCurve({}, 2)[0]));
}

}  // namespace
}  // namespace tavrin::eval
