#include <gtest/gtest.h>

#include <cmath>

#include "ExtractTestUtil.h"
#include "extract/ClassifyCandidate.h"
#include "extract/CoreDirection.h"
#include "extract/DispersionScore.h"
#include "extract/FindSingularPoints.h"
#include "extract/LabelComponents.h"
#include "extract/PoincareIndex.h"
#include "extract/RefineCandidates.h"
#include "extract/RunExtraction.h"
#include "extract/SelectSingularPoints.h"

namespace tavrin {
namespace {

using test::Image;

TEST(PoincareIndex, CoreDeltaAndDegenerateRings) {
    int core[8], delta[8], flat[8], right[8], wrap[12];
    for (int i = 0; i < 8; ++i) {
        core[i] = (i * 15) % 120;          // half a turn clockwise round the ring
        delta[i] = (120 - i * 15) % 120;   // half a turn the other way
        flat[i] = 40 + (i % 2);
        right[i] = (i % 2) * 60;           // every step exactly 90 degrees
    }
    for (int i = 0; i < 12; ++i) wrap[i] = (110 + i * 10) % 120;  // crosses 119 -> 0
    EXPECT_EQ(PoincareIndex(8, core), 1);
    EXPECT_EQ(PoincareIndex(8, delta), -1);
    EXPECT_EQ(PoincareIndex(8, flat), 0);
    EXPECT_EQ(PoincareIndex(8, right), 0);
    EXPECT_EQ(PoincareIndex(12, wrap), 1);
}

TEST(LabelComponents, SeparateAndJoinedRegions) {
    // Two blobs, and a U whose arms meet only at the bottom (joined by the backward pass).
    const char *rows[] = {
        "............",
        ".##....#.#..",
        ".##....#.#..",
        ".......#.#..",
        ".......###..",
        "............",
    };
    Image background(12, 6, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) background.at(x, y) = rows[y][x] == '#' ? 0 : 1;
    std::vector<std::int32_t> labels(72);
    const int next = LabelComponents(Int32Map(labels.data(), 12, 6), background.view());
    auto label = [&](int x, int y) { return labels[y * 12 + x]; };
    EXPECT_GT(label(1, 1), 0);
    EXPECT_EQ(label(1, 1), label(2, 2));
    EXPECT_GT(label(7, 1), 0);
    EXPECT_EQ(label(7, 1), label(9, 1));  // both arms of the U
    EXPECT_EQ(label(7, 1), label(8, 4));
    EXPECT_NE(label(1, 1), label(7, 1));
    EXPECT_EQ(label(0, 0), 0);
    EXPECT_LE(label(7, 1), next - 1);
}

TEST(FindSingularPoints, NoFingerprintAreaLeavesTheRecordEmpty) {
    Image codes(64, 64, 127), reliability(64, 64, 255);
    SingularPoints record;
    record.coreColumn = 9;  // cleared by the search
    EXPECT_EQ(FindSingularPoints(codes.view(), reliability.view(), record), -1);
    EXPECT_EQ(record.coreColumn, 0);
    EXPECT_FALSE(record.HasCore());
}

TEST(SelectSingularPoints, DeltasSplitAtTheCoreOrAtColumn256) {
    Image reliability(64, 64, 100);
    reliability.at(250 / 8, 230 / 8) = 40;  // the clearer of the two right deltas
    {
        SingularCandidates points;
        points.Append(100, 200, kDelta);
        points.Append(300, 210, kDelta);
        SingularPoints record;
        SelectSingularPoints(points, reliability.view(), 200, 150, record);
        EXPECT_FALSE(record.HasCore());
        EXPECT_EQ(record.leftDeltaColumn, 200);
        EXPECT_EQ(record.leftDeltaRow, 400);
        EXPECT_EQ(record.rightDeltaColumn, 600);
    }
    {
        SingularCandidates points;
        reliability.at(190 / 8, 220 / 8) = 30;
        points.Append(150, 100, kDelta);     // above the core: ignored however clear
        reliability.at(150 / 8, 100 / 8) = 0;
        points.Append(230, 140, kCoreDown);
        points.Append(200, 152, kCoreDown);  // nearer (200, 150): the core
        points.Append(120, 200, kDelta);
        points.Append(190, 220, kDelta);     // left of the core's column 200, clearer
        points.Append(210, 160, kDelta);
        points.Append(250, 230, kDelta);     // right, clearer block
        points.Append(60, 60, kCoreUp);
        SingularPoints record;
        SelectSingularPoints(points, reliability.view(), 200, 150, record);
        EXPECT_EQ(record.coreColumn, 400);
        EXPECT_EQ(record.coreRow, 304);
        EXPECT_EQ(record.oppositeCoreColumn, 120);
        EXPECT_EQ(record.leftDeltaColumn, 380);
        EXPECT_EQ(record.leftDeltaRow, 440);
        EXPECT_EQ(record.rightDeltaColumn, 500);
        EXPECT_EQ(record.rightDeltaRow, 460);
    }
}

TEST(RefineCandidates, ClustersOfOneTypeGiveOnePointEach) {
    // Directions tangent to circles round (70, 52): they spread most at the centre.
    Image codes(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            codes.at(x, y) = static_cast<std::uint8_t>(test::CodeOfDegrees(std::atan2(y - 52.0, x - 70.0) * 180 / test::kPi + 90));
    SingularCandidates candidates, points;
    candidates.Append(8, 5, kCoreDown);
    candidates.Append(9, 5, kCoreDown);   // same cluster
    candidates.Append(9, 6, kDelta);      // other type: own cluster
    candidates.Append(3, 12, kCoreDown);  // far away: own cluster
    RefineCandidates(codes.view(), candidates, points);
    ASSERT_EQ(points.count, 3);
    EXPECT_EQ(points.type[0], kCoreDown);
    EXPECT_NEAR(points.column[0], 70, 1);
    EXPECT_NEAR(points.row[0], 52, 1);
    EXPECT_EQ(points.type[1], kDelta);
    EXPECT_EQ(points.type[2], kCoreDown);

    // Two clusters refining to the same pixel and type make one point.
    SingularCandidates twins, twinPoints;
    twins.Append(8, 5, kCoreDown);
    twins.Append(8, 7, kCoreDown);  // squared distance 4: a second cluster
    RefineCandidates(codes.view(), twins, twinPoints);
    EXPECT_EQ(twinPoints.count, 1);
}

TEST(ClassifyCandidate, ListNeverOverflows) {
    // A loop round block (2, 2): circular above, vertical (60) from its row down.
    Image coarse(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            coarse.at(x, y) = static_cast<std::uint8_t>(
                y < 2 ? test::CodeOfDegrees(std::atan2(y - 2.0, x - 2.0) * 180 / test::kPi + 90) : 60);
    SingularCandidates list;
    ClassifyCandidate(coarse.view(), 2, 2, list);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.type[0], kCoreDown);
    for (int i = 0; i < 150; ++i) ClassifyCandidate(coarse.view(), 2, 2, list);
    EXPECT_EQ(list.count, SingularCandidates::kCapacity);
}

TEST(CoreDirection, RadialRidgesBelowTheCoreAndNoQualifyingBin) {
    // Ridges tangent to circles round the core differ from every radial line by 60 codes.
    Image tangent(80, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            tangent.at(x, y) = static_cast<std::uint8_t>(test::CodeOfDegrees(std::atan2(y - 40.0, x - 40.0) * 180 / test::kPi + 90));
    EXPECT_EQ(CoreDirection(tangent.view(), 40, 40), 60);

    // Vertical ridges below the core, circular ones above: the core opens downwards (60).
    Image loop(80, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            loop.at(x, y) = y >= 40 ? 60 : tangent.at(x, y);
    EXPECT_NEAR(CoreDirection(loop.view(), 40, 40), 60, 4);
}

// The whole front end on a synthetic loop finds its core near the centre.
TEST(FindSingularPoints, LoopPatternGivesACoreNearItsCentre) {
    struct Case {
        int w, h;
        double cx, cy;
    } cases[] = {{300, 300, 150, 140}, {388, 374, 180, 170}, {500, 500, 260, 230}};
    for (const Case &c : cases) {
        const Image img = test::LoopRidges(c.w, c.h, c.cx, c.cy, 9.0);
        ExtractorState state;
        ASSERT_EQ(ConfigureExtractor(state, c.w, c.h, 500, 600), 0);
        test::RecordingObserver seen;
        std::vector<std::uint8_t> out(600);
        std::int32_t length = 0;
        RunExtraction(state, img.pixels.data(), out.data(), &length, &seen);
        const SingularPoints &s = state.singularPoints;
        ASSERT_TRUE(s.HasCore()) << c.w << "x" << c.h;
        const double dx = s.coreColumn - state.geometry.padLeft - c.cx;
        const double dy = s.coreRow - state.geometry.padTop - c.cy;
        EXPECT_LT(std::hypot(dx, dy), 16.0) << c.w << "x" << c.h << ": core off by " << dx << "," << dy;
        EXPECT_NEAR(s.coreDirection, 60, 8) << "a loop opening downwards points down";
        // Concentric rings round the same centre: a whorl, whose core lies at the centre too.
        const Image rings = test::ConcentricRidges(c.w, c.h, c.cx, c.cy, 9.0);
        ExtractorState whorl;
        ASSERT_EQ(ConfigureExtractor(whorl, c.w, c.h, 500, 600), 0);
        RunExtraction(whorl, rings.pixels.data(), out.data(), &length);
        ASSERT_TRUE(whorl.singularPoints.HasCore()) << c.w << "x" << c.h;
        EXPECT_LT(std::hypot(whorl.singularPoints.coreColumn - whorl.geometry.padLeft - c.cx,
                             whorl.singularPoints.coreRow - whorl.geometry.padTop - c.cy),
                  16.0)
            << c.w << "x" << c.h;
        const test::RecordedStage *stage = seen.Find("singular-points");
        ASSERT_NE(stage, nullptr);
        ASSERT_GE(stage->points.size(), 1u);
        EXPECT_EQ(stage->points[0].column, s.coreColumn);
    }
}

}  // namespace
}  // namespace tavrin
