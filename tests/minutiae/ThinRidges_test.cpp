#include "minutiae/ThinRidges.h"

#include <gtest/gtest.h>

#include <random>

#include "MinutiaeTestUtil.h"
#include "minutiae/CleanSkeleton.h"
#include "minutiae/LabelCrossings.h"
#include "minutiae/ThinSkeleton.h"

namespace tavrin {
namespace {

using test::Canvas;

constexpr std::uint8_t kRidge = 0, kValley = 200;

Canvas Binary(int w, int h) { return Canvas(w, h, kValley); }

std::vector<SkeletonPoint> Ones(const Canvas &c) { return c.Find(1); }

TEST(ThinSkeleton, BarsThinToTheirMiddleRow) {
    struct Case {
        int top, bottom;      // rows of the bar, columns 12..27
        int row, from, to;    // expected skeleton
        int iterations;
    };
    for (const Case &k : {Case{18, 20, 19, 13, 26, 2}, Case{18, 21, 20, 14, 25, -1}}) {
        SCOPED_TRACE(k.bottom - k.top + 1);
        Canvas c = Binary(48, 40);
        c.Fill(12, k.top, 27, k.bottom, kRidge);
        const int iterations = ThinSkeleton(c.map());
        if (k.iterations > 0) {
            EXPECT_EQ(iterations, k.iterations);
        }
        std::vector<SkeletonPoint> expected;
        for (int x = k.from; x <= k.to; ++x) expected.push_back({x, k.row});
        EXPECT_EQ(Ones(c), expected);
    }
}

TEST(ThinRidges, LabelledBarHasEndingsAtBothEnds) {
    Canvas c = Binary(48, 40);
    c.Fill(12, 18, 27, 20, kRidge);
    ThinRidges(c.map());
    LabelCrossings(c.map(), {0, 0, 48, 40});
    EXPECT_EQ(c.at(13, 19), kSkelEnding);
    EXPECT_EQ(c.at(26, 19), kSkelEnding);
    for (int x = 14; x <= 25; ++x) EXPECT_EQ(c.at(x, 19), kSkelRidge) << x;
    EXPECT_EQ(c.Count(0), 48 * 40 - 14);
}

TEST(ThinRidges, TJunctionGivesOneBifurcationAndThreeEndings) {
    Canvas c = Binary(56, 56);
    c.Fill(12, 14, 43, 15, kRidge);  // horizontal bar, two rows
    c.Fill(27, 16, 28, 44, kRidge);  // vertical bar, two columns, hanging from it
    ThinRidges(c.map());
    LabelCrossings(c.map(), {0, 0, 56, 56});
    EXPECT_EQ(c.Count(kSkelBifurcation), 1);
    EXPECT_EQ(c.Count(kSkelEnding), 3);
    EXPECT_EQ(c.Count(kSkelCrossing), 0);
}

TEST(ThinRidges, IsolatedPixelSurvivesThinningAndLabellingClearsIt) {
    Canvas c = Binary(32, 32);
    c.at(15, 15) = kRidge;
    ThinRidges(c.map());
    EXPECT_EQ(c.at(15, 15), 1);
    EXPECT_EQ(c.Count(1), 1);
    LabelCrossings(c.map(), {0, 0, 32, 32});
    EXPECT_EQ(c.Count(0), 32 * 32);
}

TEST(ThinRidges, FrameAndValleysEndAtZero) {
    // Ridge pixels outside the working area are not examined, but every pixel ends 0 or 1.
    Canvas c = Binary(40, 40);
    c.Fill(0, 0, 39, 39, 200);
    c.Fill(10, 10, 30, 14, kRidge);
    ThinRidges(c.map());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_LE(c.at(x, y), 1);
            if (x < 8 || y < 8 || x >= 32 || y >= 32) {
                EXPECT_EQ(c.at(x, y), 0);
            }
        }
}

// A solid square of 230 pixels needs more iterations than the marks can count (99); the marks
// are folded back and thinning goes on to a thin skeleton inside the square.
TEST(ThinSkeleton, SolidAreaThickerThanTheMarksStillThins) {
    Canvas c = Binary(250, 250);
    c.Fill(10, 10, 239, 239, kRidge);
    const int iterations = ThinSkeleton(c.map());
    EXPECT_GT(iterations, 99);
    int ones = 0;
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 250; ++x) {
            const int v = c.at(x, y);
            ASSERT_LE(v, 1);
            if (v == 0) continue;
            ++ones;
            EXPECT_TRUE(x >= 10 && x <= 239 && y >= 10 && y <= 239);
        }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 2000);  // a thin skeleton, not a residue of the square
    // No 2 x 2 block of skeleton pixels survives.
    for (int y = 0; y + 1 < 250; ++y)
        for (int x = 0; x + 1 < 250; ++x)
            EXPECT_FALSE(c.at(x, y) && c.at(x + 1, y) && c.at(x, y + 1) && c.at(x + 1, y + 1)) << x << "," << y;
}

TEST(CleanSkeleton, RemovesInnerCornersAndTCentres) {
    struct Case {
        const char *name;
        std::vector<std::string> art;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // Each step of the staircase loses its corner pixel: a diagonal is left.
        {"staircase", {"#...", "##..", ".##.", "..##"}, {"#...", ".#..", "..#.", "...#"}},
        // T of 4-neighbours: the centre, with L, R and D set, goes.
        {"T", {"###", ".#.", ".#."}, {"#.#", ".#.", ".#."}},
        {"straight line", {"######"}, {"######"}},
        {"diagonal", {"#...", ".#..", "..#."}, {"#...", ".#..", "..#."}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(20, 20), want(20, 20);
        c.Draw(8, 8, k.art);
        want.Draw(8, 8, k.expected);
        CleanSkeleton(c.map(), {0, 0, 20, 20});
        EXPECT_EQ(c.pixels, want.pixels);
    }
}

TEST(LabelCrossings, CodesFollowTheCrossingSum) {
    struct Case {
        const char *name;
        std::vector<std::string> art;  // centre pixel at (1, 1)
        std::uint8_t code;
    };
    const Case cases[] = {
        {"ending", {"...", ".##", "..."}, kSkelEnding},
        {"ordinary", {"#..", ".#.", "..#"}, kSkelRidge},
        {"bifurcation", {"#.#", ".#.", ".#."}, kSkelBifurcation},
        {"crossing", {"#.#", ".#.", "#.#"}, kSkelCrossing},
        {"isolated", {"...", ".#.", "..."}, kSkelNone},
        {"codes count by bit 0", {"5.9", ".#.", ".3."}, kSkelBifurcation},
        {"even values are empty", {"2.4", ".#.", ".3."}, kSkelEnding},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(20, 20);
        c.Draw(9, 9, k.art);
        LabelCrossings(c.map(), {10, 10, 11, 11});
        EXPECT_EQ(c.at(10, 10), k.code);
    }
}

TEST(LabelCrossings, FullNeighbourhoodIsClearedAndLaterPixelsSeeIt) {
    Canvas c(20, 20);
    c.Fill(9, 9, 11, 11, 1);
    LabelCrossings(c.map(), {0, 0, 20, 20});
    EXPECT_EQ(c.at(10, 10), 0);
    EXPECT_EQ(c.at(9, 9), kSkelEnding);   // visited first: only R, D and DR set
    // The right column is visited after the centre went: (11, 10) then has two runs of
    // neighbours (U, UL and DL, D) instead of one.
    EXPECT_EQ(c.at(11, 10), kSkelRidge);
}

TEST(LabelCrossings, ClipsToTheLabellingArea) {
    Canvas c(20, 20);
    c.Line(0, 5, 1, 0, 20);   // above row 8: never relabelled
    c.Line(0, 12, 1, 0, 20);  // columns 0, 1 and 19 lie outside the clip
    LabelCrossings(c.map(), {-100, -100, 100, 100});
    for (int x = 0; x < 20; ++x) EXPECT_EQ(c.at(x, 5), 1);
    EXPECT_EQ(c.at(1, 12), 1);
    EXPECT_EQ(c.at(2, 12), kSkelRidge);
    EXPECT_EQ(c.at(18, 12), kSkelRidge);
    EXPECT_EQ(c.at(19, 12), 1);
}

}  // namespace
}  // namespace tavrin
