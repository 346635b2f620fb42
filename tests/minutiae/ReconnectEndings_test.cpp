#include "minutiae/ReconnectEndings.h"

#include <gtest/gtest.h>

#include "MinutiaeTestUtil.h"
#include "minutiae/DrawRidgeLine.h"
#include "minutiae/IsGapClear.h"
#include "minutiae/IsMutualPartner.h"
#include "minutiae/LabelCrossings.h"

namespace tavrin {
namespace {

using test::Canvas;

constexpr SkeletonRegion kBlockOfE{32, 24, 40, 32};  // the 8 x 8 block holding E = (35, 30)

// E at (35, 30) with its ridge running 24 pixels to the left; Q at (35 + gap, 30 + drop) with
// its ridge running 24 pixels to the right. Labelled.
Canvas BrokenRidge(int gap, int drop = 0) {
    Canvas c(96, 64);
    c.Line(11, 30, 1, 0, 25);
    c.Line(35 + gap, 30 + drop, 1, 0, 25);
    return c;
}

void Label(Canvas &c) { LabelCrossings(c.map(), {0, 0, c.width, c.height}); }

TEST(ReconnectEndings, JoinsFacingEndingsOnOneRow) {
    Canvas c = BrokenRidge(6);
    Label(c);
    ASSERT_EQ(c.at(35, 30), kSkelEnding);
    ASSERT_EQ(c.at(41, 30), kSkelEnding);
    ReconnectEndings(c.map(), kBlockOfE);
    for (int x = 35; x <= 41; ++x) EXPECT_EQ(c.at(x, 30), kSkelRidge) << x;
    EXPECT_EQ(c.Count(kSkelEnding), 2);  // only the far ends of the joined ridge
}

TEST(ReconnectEndings, WindowReachesTenPixels) {
    for (int gap : {10, 11}) {
        Canvas c = BrokenRidge(gap);
        Label(c);
        ReconnectEndings(c.map(), kBlockOfE);
        EXPECT_EQ(c.at(35, 30), gap <= 10 ? kSkelRidge : kSkelEnding) << gap;
    }
}

// The candidates are the first twenty endings of the window in row order: lone endings (no
// direction, never a partner) eight and ten rows up push Q out of the list from twenty on.
TEST(ReconnectEndings, TwentyCandidatesInRowOrder) {
    for (int decoys : {19, 20}) {
        Canvas c = BrokenRidge(6);
        Label(c);
        for (int i = 0; i < decoys; ++i) c.at(25 + 2 * (i % 11), 20 + 2 * (i / 11)) = kSkelEnding;
        ReconnectEndings(c.map(), kBlockOfE);
        EXPECT_EQ(c.at(35, 30), decoys < 20 ? kSkelRidge : kSkelEnding) << decoys;
    }
}

TEST(ReconnectEndings, ObliqueJoin) {
    Canvas c = BrokenRidge(6, 3);
    Label(c);
    ReconnectEndings(c.map(), kBlockOfE);
    EXPECT_EQ(c.at(35, 30), kSkelRidge);
    EXPECT_EQ(c.at(41, 33), kSkelRidge);
    // The digital line from (35, 30) to (41, 33).
    for (SkeletonPoint p : {SkeletonPoint{36, 31}, {37, 31}, {38, 32}, {39, 32}, {40, 33}})
        EXPECT_EQ(c.at(p), kSkelRidge) << p.x << "," << p.y;
}

// A third ridge ending beside the middle of the gap, its ridge running downwards.
TEST(ReconnectEndings, ThirdRidgeBesideTheGapBlocksOnlyObliqueJoins) {
    {
        Canvas c = BrokenRidge(6);
        c.Line(38, 31, 0, 1, 15);  // touches gap pixel (38, 30) from below
        Label(c);
        ReconnectEndings(c.map(), kBlockOfE);
        EXPECT_EQ(c.at(35, 30), kSkelRidge);
        // A horizontal join relabels nothing: the new junction is left to the caller's
        // relabelling of the block's surroundings.
        EXPECT_EQ(c.at(38, 30), kSkelRidge);
        EXPECT_EQ(c.at(38, 31), kSkelEnding);
    }
    {
        Canvas c = BrokenRidge(6, 3);
        c.Line(37, 33, 0, 1, 15);  // next to line pixel (38, 32), away from both endings
        Label(c);
        EXPECT_EQ(IsGapClear(c.cmap(), {35, 30}, {41, 33}), 0);
        ReconnectEndings(c.map(), kBlockOfE);
        EXPECT_EQ(c.at(35, 30), kSkelEnding);
        EXPECT_EQ(c.at(38, 32), 0);
    }
}

TEST(ReconnectEndings, PartnerMustChooseEBack) {
    // D at (37, 27), its ridge running left, is a closer fitting partner for Q than E is.
    Canvas c = BrokenRidge(6);
    c.Line(13, 27, 1, 0, 25);
    Label(c);
    EXPECT_EQ(IsMutualPartner(c.cmap(), {35, 30}, {41, 30}), 0);
    EXPECT_EQ(IsMutualPartner(c.cmap(), {37, 27}, {41, 30}), 1);
    ReconnectEndings(c.map(), kBlockOfE);
    EXPECT_EQ(c.at(35, 30), kSkelEnding);
    for (int x = 36; x <= 40; ++x) EXPECT_EQ(c.at(x, 30), 0) << x;
}

TEST(ReconnectEndings, FacingAndContinuationTolerances) {
    struct Face {
        int uE, uQ;
        bool faces;
    };
    for (const Face &k : {Face{180, 0, true}, Face{180, 44, true}, Face{180, 45, false}, Face{0, -136, true},
                          Face{0, -135, false}, Face{170, -10, true}, Face{170, -170, false}, Face{-90, 90, true}}) {
        EXPECT_EQ(EndingsFace(k.uE, k.uQ), k.faces) << k.uE << " vs " << k.uQ;
    }
    EXPECT_FALSE(ContinuesStep(179, -179));
    EXPECT_TRUE(ContinuesStep(10, 70));
    EXPECT_FALSE(ContinuesStep(10, 71));
}

TEST(DrawRidgeLine, DigitalLineFromEitherEnd) {
    struct Case {
        SkeletonPoint a, b;
        std::vector<SkeletonPoint> points;  // in walk order
    };
    const Case cases[] = {
        {{10, 10}, {16, 13}, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}, {15, 13}, {16, 13}}},
        {{16, 13}, {10, 10}, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}, {15, 13}, {16, 13}}},
        // Major axis y; the walk starts at the end with the smaller column and moves up.
        {{12, 20}, {10, 16}, {{10, 16}, {11, 17}, {11, 18}, {12, 19}, {12, 20}}},
        {{5, 5}, {5, 8}, {{5, 5}, {5, 6}, {5, 7}, {5, 8}}},
        {{5, 8}, {5, 5}, {{5, 8}, {5, 7}, {5, 6}, {5, 5}}},
        {{9, 9}, {9, 9}, {{9, 9}}},
    };
    for (const Case &k : cases) {
        std::vector<SkeletonPoint> walked;
        WalkDigitalLine(k.a, k.b, [&](SkeletonPoint p) { walked.push_back(p); });
        EXPECT_EQ(walked, k.points) << k.a.x << "," << k.a.y << " -> " << k.b.x << "," << k.b.y;
        Canvas c(30, 30);
        DrawRidgeLine(c.map(), k.a, k.b);
        EXPECT_EQ(c.Count(1), static_cast<int>(k.points.size()));
        for (SkeletonPoint p : k.points) EXPECT_EQ(c.at(p), 1);
    }
}

}  // namespace
}  // namespace tavrin
