// Matcher lookup tables and the geometry helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "match/MatchDistance.h"
#include "match/PrepareMatcher.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

TEST(MatcherTables, TolerancesAndScoresHaveTheirDefiningValues) {
    const MatcherTables &t = GetMatcherTables();
    struct Case {
        int k, dist;
    };
    // The samples pin where the tolerance levels off: 29 at k = 144, 30 at 145, and still 30 at
    // the last entry, 724.
    for (const Case c : {Case{0, 7}, {100, 21}, {144, 29}, {145, 30}, {400, 30}, {724, 30}})
        EXPECT_EQ(t.distTolerance[c.k], c.dist) << c.k;
    // Beyond the table the last entry is used.
    EXPECT_EQ(t.DistTol(725), t.distTolerance[724]);
    // The largest 32-bit value would read as -1 if compared as signed and slip under the upper
    // limit, so this also holds the lookup to an unsigned comparison.
    EXPECT_EQ(t.DistTol(0xFFFFFFFFu), t.distTolerance[724]);
    EXPECT_EQ(t.AngleTol(5000), t.angleTolerance[724]);

    // The angle under which the tolerance is seen: 9 (clamped) near, never rising up to 723.
    EXPECT_EQ(t.angleTolerance[0], 9);
    // The bounds cover the whole table, but the never-rising check needs a predecessor and stops
    // at 723. Entry 724, which also answers for larger k, is held only to the range 3 to 9.
    for (int k = 0; k < 725; ++k) {
        EXPECT_GE(t.angleTolerance[k], 3) << k;
        EXPECT_LE(t.angleTolerance[k], 9) << k;
        if (k >= 1 && k <= 723) {
            EXPECT_LE(t.angleTolerance[k], t.angleTolerance[k - 1]) << k;
        }
    }
    // At k = 100 the tolerance 21 is seen under atan2(21, 100) = 11.86 degrees = 4.2 steps.
    EXPECT_EQ(t.angleTolerance[100], 4);
    // A tolerance of 30 at k = 700 is seen under about 2.45 degrees, or 0.87 steps, so the lower
    // clamp of 3 decides.
    EXPECT_EQ(t.angleTolerance[700], 3);

    const int angleScores[14] = {10, 9, 7, 5, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1};
    for (int d = 0; d < 14; ++d) EXPECT_EQ(t.angleDiffScore[d], angleScores[d]) << d;
    // Whole-number division gives three differences in a row the same score: 0 to 2 score 10, and
    // 27 to 29 score 1.
    for (int d = 0; d < 30; ++d) EXPECT_EQ(t.distDiffScore[d], 10 - d / 3) << d;
    EXPECT_EQ(t.distDiffScore[29], 1);
}

TEST(MatcherTables, SineAndCosineTruncateTowardsZero) {
    const MatcherTables &t = GetMatcherTables();
    EXPECT_EQ(t.sinTable[0], 0);
    EXPECT_EQ(t.sinTable[32], 1000);
    EXPECT_EQ(t.sinTable[96], -999);  // -1000 + 0.5 truncates to -999
    EXPECT_EQ(t.cosTable[0], 1000);
    EXPECT_EQ(t.cosTable[64], -999);
    EXPECT_EQ(t.sinTable[16], 707);   // 707.107 + 0.5
    EXPECT_EQ(t.sinTable[80], -706);  // -707.107 + 0.5 = -706.6
    // Adding 0.5 and then truncating keeps positive values within 0.5, but can raise negative ones
    // by nearly 1.5, hence the margin.
    for (int i = 0; i < 128; ++i) EXPECT_NEAR(t.sinTable[i], 1000.0 * std::sin(i * 2 * std::numbers::pi / 128), 1.5) << i;
}

TEST(MatcherTables, PreparedOnceEvenWhenThreadsArriveTogether) {
    std::vector<const MatcherTables *> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size beforehand and each thread writes only its own element, so no
    // lock is needed. k is captured by value because the loop goes on changing it.
    for (int k = 0; k < 8; ++k) threads.emplace_back([&seen, k] {
        EXPECT_EQ(PrepareMatcher(), 0);
        seen[static_cast<std::size_t>(k)] = &GetMatcherTables();
    });
    // Joining comes before the comparison, since seen is complete and free to read only when the
    // threads have ended.
    for (std::thread &th : threads) th.join();
    for (const MatcherTables *p : seen) EXPECT_EQ(p, seen[0]);
}

// The returned angle runs from 0 to 128 inclusive: 128 is not folded to 0 here, so code that needs
// 0 to 127 must reduce it, as RelativePolar does.
TEST(MatchDistance, ScalesByTheLargerSideUnlikePairDistance) {
    struct Case {
        int dx, dy, distance, angle;
    };
    const Case cases[] = {
        {300, 0, 300, 0},     // s = 3: cell (100, 0), 100 * 3
        {10, 0, 10, 0},     {0, 10, 10, 32},   {-10, 0, 10, 64},  {0, -10, 10, 96},
        {149, 149, 211, 16},  // no scaling below 150
        {150, 0, 150, 0},     // s = 2: cell (75, 0)
        {-151, -3, 150, 64},  // s = 2: cell (75, 1), t = 0: 128 - (64 - 0)
        {3, -300, 300, 97},   // s = 3: cell (1, 100), t = 31, 128 - 31
        {1000, 1000, 1407, 16},  // s = 7: cell (142, 142), 201 * 7
        {0, 0, 0, 16},
    };
    for (const Case &c : cases) {
        const PolarVector v = MatchDistance(c.dx, c.dy);
        EXPECT_EQ(v.distance, c.distance) << c.dx << "," << c.dy;
        EXPECT_EQ(v.angle, c.angle) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(PairDistance(300, 0), 225);  // the template record's lookup halves instead
    EXPECT_EQ(MatchDistance(0, -1).angle, 96);
    // A vector whose small side scales to 0 below the axis: 128 - 0.
    EXPECT_EQ(MatchDistance(300, -1).angle, 128);
}

TEST(MatchDistance, AgreesWithTheGeometryItStandsFor) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> side(-1022, 1022);
    for (int k = 0; k < 20000; ++k) {
        const int dx = side(rng), dy = side(rng);
        const PolarVector v = MatchDistance(dx, dy);
        const double r = std::hypot(dx, dy);
        // The scale is worked out again independently of the result: a larger side of 1022 gives
        // 1022 / 150 + 1 = 7, allowing a distance error of 14.5.
        const int s = (std::abs(dx) < 150 && std::abs(dy) < 150) ? 1 : std::max(std::abs(dx), std::abs(dy)) / 150 + 1;
        // Each side loses less than one cell to the scaling, the table rounds by half a cell.
        EXPECT_LE(std::fabs(v.distance - r), 2.0 * s + 0.5) << dx << "," << dy;
        // In short vectors a single cell turns the direction by several steps, and the origin has
        // no direction, so only their distance is checked.
        if (r < 20) continue;
        double steps = std::atan2(dy, dx) * 128 / (2 * std::numbers::pi);
        if (steps < 0) steps += 128;
        double diff = std::fabs(v.angle - steps);
        // Differences are taken the short way round, so an angle of 128 against a true direction
        // of 0 counts as 0.
        if (diff > 64) diff = 128 - diff;
        EXPECT_LE(diff, 2.0 + 128.0 * s / (2 * std::numbers::pi * r / s)) << dx << "," << dy;
    }
}

// The angle is that of the vector minus the direction, modulo 128: (0, -10) lies at 96, and 96 -
// 127 = -31 becomes 97.
TEST(RelativePolar, MeasuresFromTheMinutiaDirection) {
    struct Case {
        int dx, dy, direction, distance, angle;
    };
    const Case cases[] = {
        {10, 0, 0, 10, 0},  {10, 0, 5, 10, 123}, {0, 10, 32, 10, 0},  {0, 10, 0, 10, 32},
        {-10, 0, 64, 10, 0}, {0, -10, 127, 10, 97}, {300, -1, 0, 300, 0},  // 128 folds to 0
        {10, 0, 133, 10, 123},                                           // direction reduced mod 128
    };
    for (const Case &c : cases) {
        const PolarVector v = RelativePolar(c.dx, c.dy, c.direction);
        EXPECT_EQ(v.distance, c.distance) << c.dx << "," << c.dy << "," << c.direction;
        EXPECT_EQ(v.angle, c.angle) << c.dx << "," << c.dy << "," << c.direction;
    }
}

}  // namespace
}  // namespace tavrin
