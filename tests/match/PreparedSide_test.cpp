// Comparisons of prepared sides against the plain comparison: the same result, score and pair
// count for every pair, whichever side keeps its packed lanes, over moved impressions,
// unrelated fingers, wide images (half widths that no longer fit byte-lane distances) and
// counts up to 255.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "match/CompareTemplates.h"
#include "match/MatchTestUtil.h"
#include "match/PreparedSide.h"

namespace tavrin {
namespace {

// Each round builds three templates, a base, a moved copy of it and one from another finger, and
// compares all nine ordered pairs, self pairs included. CompareTemplates gives the reference for a
// pair, then ComparePrepared must repeat it for the four mixes of sides with and without lanes. So
// the first test checks agreement between two paths, not fixed scores. The second covers the state
// PrepareSide leaves behind when it refuses a template.
struct Case {
    const char *name;
    int rounds;
    int count;
    // Goes only into MakeTemplate; the points themselves are spread by range, so the wide row
    // pairs 1500 with a range of 480.
    int halfWidth;
    int halfHeight;
    int range;
    int spacing;
};

TEST(PreparedSide, EveryPairScoresAsThePlainComparison) {
    const Case cases[] = {
        {"usual", 10, 40, 150, 200, 140, 12},
        {"few", 6, 9, 150, 150, 120, 12},
        {"wide image", 6, 60, 1500, 900, 480, 20},
        {"full count", 2, 255, 300, 300, 290, 6},
    };
    // One generator runs through every row, so changing the rounds or count of a row also changes
    // the data of the rows after it.
    std::mt19937 rng(20240611);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int matched = 0;
        for (int round = 0; round < c.rounds; ++round) {
            const test::FingerModel finger = test::RandomFingerModel(rng);
            std::vector<Minutia> base = test::FingerMinutiae(rng, finger, c.count, c.range, c.range, c.spacing);
            test::SortByXDescending(base);
            std::vector<Minutia> moved = test::MovedImpression(rng, finger, base);
            for (Minutia &m : moved) {  // stay inside the encodable range
                m.x = std::clamp(m.x, -511, 511);
                m.y = std::clamp(m.y, -511, 511);
            }
            if (moved.size() > 255) moved.resize(255);
            std::vector<Minutia> other = test::FingerMinutiae(rng, test::RandomFingerModel(rng), c.count, c.range,
                                                              c.range, c.spacing);
            test::SortByXDescending(other);
            const std::vector<std::vector<std::uint8_t>> templates = {
                test::MakeTemplate(base, kCapacityImported, c.halfWidth, c.halfHeight),
                test::MakeTemplate(moved, kCapacityImported, c.halfWidth, c.halfHeight),
                test::MakeTemplate(other, kCapacityImported, c.halfWidth, c.halfHeight)};
            // Sides are prepared once and reused, each as first and as second operand, so the
            // comparisons must not depend on a fresh side.
            std::vector<PreparedSide> plain(templates.size()), laned(templates.size());
            for (std::size_t t = 0; t < templates.size(); ++t) {
                ASSERT_EQ(PrepareSide(templates[t].data(), false, plain[t]), kCompareOk);
                ASSERT_EQ(PrepareSide(templates[t].data(), true, laned[t]), kCompareOk);
            }
            for (std::size_t a = 0; a < templates.size(); ++a)
                for (std::size_t b = 0; b < templates.size(); ++b) {
                    int score = 0, pairs = 0;
                    const int r = CompareTemplates(templates[a].data(), templates[b].data(), score, pairs);
                    if (r == kCompareOk && a != b && score > 1000) ++matched;
                    for (const PreparedSide *sa : {&plain[a], &laned[a]})
                        for (const PreparedSide *sb : {&plain[b], &laned[b]}) {
                            // Starting at -1 while the reference starts at 0 exposes an output
                            // that ComparePrepared leaves unwritten.
                            int s = -1, p = -1;
                            EXPECT_EQ(ComparePrepared(*sa, *sb, s, p), r) << a << " " << b;
                            EXPECT_EQ(s, score) << a << " " << b;
                            EXPECT_EQ(p, pairs) << a << " " << b;
                        }
                }
        }
        // Checked per row, since agreement alone would also hold if every score were 0.
        EXPECT_GT(matched, 0) << "no genuine pair scored: the cases do not reach the later stages";
    }
}

TEST(PreparedSide, UnusableTemplatesAreRefusedAndLeaveTheSideEmpty) {
    std::mt19937 rng(7);
    const auto seven = test::MakeTemplate(test::RandomMinutiae(rng, 7), kCapacity400);
    const auto compact = test::MakeTemplate(test::RandomMinutiae(rng, 30), kCapacityCompact, 150, 150, 256);
    for (const auto *t : {&seven, &compact}) {
        PreparedSide side;
        // Three stale entries make the emptiness check meaningful, as a new side may have an empty
        // table anyway.
        side.table.resize(3);
        EXPECT_EQ(PrepareSide(t->data(), true, side), kCompareFirstUnusable);
        EXPECT_TRUE(side.table.empty());
        EXPECT_FALSE(side.withLanes);
    }
}

}  // namespace
}  // namespace tavrin
