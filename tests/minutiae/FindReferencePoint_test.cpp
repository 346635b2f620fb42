#include "minutiae/FindReferencePoint.h"

#include <gtest/gtest.h>

#include "MinutiaeTestUtil.h"
#include "minutiae/Dist.h"
#include "minutiae/LabelCrossings.h"
#include "minutiae/TraceArm.h"

namespace tavrin {
namespace {

using test::Canvas;

TEST(Dist, TableAndScaledLookups) {
    struct Case {
        int a, b, d;
    };
    for (const Case &k : {Case{3, 4, 5}, Case{0, 0, 0}, Case{149, 0, 149}, Case{1, 1, 1}, Case{150, 0, 150},
                          Case{300, 0, 300}, Case{299, 0, 298}, Case{200, 200, 282}, Case{450, 10, 448}}) {
        EXPECT_EQ(Dist(k.a, k.b), k.d) << k.a << "," << k.b;
    }
}

TEST(TraceArm, StopsAtAnEndingOrAfterThirtyOneSteps) {
    for (int length : {10, 31, 40}) {
        Canvas c(80, 20), marks(80, 20);
        c.Line(5, 10, 1, 0, length);
        c.at(5 + length - 1, 10) = kSkelEnding;
        marks.at(5, 10) = 100;  // the caller marks the start, as the centre estimate does
        const ArmTrace arm = TraceArm(c.cmap(), {5, 10}, marks.map());
        const int steps = std::min(length - 1, 31);
        EXPECT_EQ(arm.length, steps) << length;
        EXPECT_EQ(arm.end, (SkeletonPoint{5 + steps, 10}));
        EXPECT_EQ(marks.at(6, 10), 1);
        EXPECT_EQ(marks.at(5 + steps - 1, 10), steps - 1);
        // The ending itself is never marked.
        EXPECT_EQ(marks.at(5 + length - 1, 10), 0);
    }
}

// 500 x 500 input: padded 512 x 512, padLeft = padTop = 6, 64 x 64 blocks, mask 256 x 256.
struct Scene {
    ExtractionGeometry g = MakeExtractionGeometry(500, 500);
    Canvas skeleton{512, 512};
    Canvas mask{256, 256, 0};
    Canvas blocks{64, 64, 0};
    SingularPoints sp;

    ReferencePoint Run() { return FindReferencePoint(g, skeleton.cmap(), mask.cmap(), blocks.cmap(), sp); }

    // A ridge bent like an inverted V with its apex at (apexX, apexY) and arms running down
    // diagonally for the given numbers of steps, ending in ridge endings. The apex is the
    // middle ridge pixel of its block when it sits in the block's fourth column, top row.
    void Arch(int apexX, int apexY, int leftSteps, int rightSteps) {
        skeleton.at(apexX, apexY) = 1;
        skeleton.Line(apexX - 1, apexY + 1, -1, 1, leftSteps + 1);
        skeleton.Line(apexX + 1, apexY + 1, 1, 1, rightSteps + 1);
        LabelCrossings(skeleton.map(), {0, 0, 512, 512});
        // The direction changes at the apex block against its neighbours.
        blocks.at(apexX / 8, apexY / 8) = 4;
    }
};

TEST(FindReferencePoint, CoreWins) {
    Scene s;
    s.sp.coreColumn = 300;
    s.sp.coreRow = 260;
    const ReferencePoint r = s.Run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.column, 294);
    EXPECT_EQ(r.row, 254);
}

TEST(FindReferencePoint, EmptyForegroundFails) {
    Scene s;
    s.mask.Fill(0, 0, 255, 255, 1);
    EXPECT_EQ(s.Run().result, -1);
}

TEST(FindReferencePoint, WithoutBendingTheCentroidIsUsed) {
    Scene s;
    s.mask.Fill(0, 0, 255, 255, 1);
    s.mask.Fill(100, 50, 149, 99, 0);  // centroid at half (124.5, 74.5) -> padded (249, 149)
    const ReferencePoint r = s.Run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.column, 249 - 6);
    EXPECT_EQ(r.row, 149 - 6);
}

TEST(FindReferencePoint, SingleBentRidgeBecomesTheCentre) {
    // Block (31, 31): apex at (251, 248). Arms of 20..31 steps qualify; 19 does not.
    struct Case {
        int left, right;
        bool centre;
    };
    for (const Case &k : {Case{25, 25, true}, Case{20, 40, true}, Case{19, 25, false}, Case{25, 19, false}}) {
        SCOPED_TRACE(testing::Message() << k.left << "/" << k.right);
        Scene s;
        s.Arch(251, 248, k.left, k.right);
        const ReferencePoint r = s.Run();
        EXPECT_EQ(r.result, 0);
        if (k.centre) {
            EXPECT_EQ(r.column, 251 - 6);
            EXPECT_EQ(r.row, 248 - 6);
        } else {
            EXPECT_EQ(r.column, 255 - 6);  // centroid of the full mask
            EXPECT_EQ(r.row, 255 - 6);
        }
    }
}

TEST(FindReferencePoint, ArmThatTurnsBackIsRejected) {
    Scene s;
    s.Arch(251, 248, 10, 25);
    // The left arm (ending at (240, 259)) goes on eastwards under the apex: 25 steps in all,
    // but its end lies only 15 + 11 pixels from the apex.
    s.skeleton.Line(240, 259, 1, 0, 16);
    LabelCrossings(s.skeleton.map(), {0, 0, 512, 512});
    const ReferencePoint r = s.Run();
    EXPECT_EQ(r.column, 255 - 6);
    EXPECT_EQ(r.row, 255 - 6);
}

TEST(FindReferencePoint, UpsideDownBendIsRejected) {
    // Both arm ends above the point: a V instead of an inverted V.
    Scene s;
    s.skeleton.at(251, 255) = 1;
    s.skeleton.Line(250, 254, -1, -1, 26);
    s.skeleton.Line(252, 254, 1, -1, 26);
    LabelCrossings(s.skeleton.map(), {0, 0, 512, 512});
    s.blocks.at(31, 31) = 4;
    const ReferencePoint r = s.Run();
    EXPECT_EQ(r.column, 255 - 6);
    EXPECT_EQ(r.row, 255 - 6);
}

TEST(FindReferencePoint, ForegroundOfOneBlockPositionGivesNoCurvature) {
    // The only fingerprint pixel is the mask sample of the apex block: every centre distance
    // and their maximum are 0, so the bend cannot be weighted and the centroid is used.
    Scene s;
    s.Arch(251, 248, 25, 25);
    s.mask.Fill(0, 0, 255, 255, 1);
    s.mask.at(4 * 31, 4 * 31) = 0;
    const ReferencePoint r = s.Run();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.column, 248 - 6);
    EXPECT_EQ(r.row, 248 - 6);
}

}  // namespace
}  // namespace tavrin
