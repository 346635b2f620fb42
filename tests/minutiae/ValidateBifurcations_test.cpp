#include "minutiae/ValidateBifurcations.h"

#include <gtest/gtest.h>

#include "MinutiaeTestUtil.h"
#include "minutiae/LabelCrossings.h"
#include "minutiae/RemoveBridge.h"

namespace tavrin {
namespace {

using test::Canvas;

void Label(Canvas &c) { LabelCrossings(c.map(), {0, 0, c.width, c.height}); }

// Hand-coded bifurcation at (30, 30) with branches starting at L, UR and DR. Each branch is a
// run of code 1 of the given number of steps; a branch whose end code is 5 reaches another
// bifurcation there.
Canvas Star(int left, int upRight, int downRight, bool leftEnds5, bool upEnds5, bool downEnds5) {
    Canvas c(64, 64);
    c.at(30, 30) = kSkelBifurcation;
    c.Line(29, 30, -1, 0, left);
    c.Line(31, 29, 1, -1, upRight);
    c.Line(31, 31, 1, 1, downRight);
    if (leftEnds5) c.at(30 - left, 30) = kSkelBifurcation;
    if (upEnds5) c.at(30 + upRight, 30 - upRight) = kSkelBifurcation;
    if (downEnds5) c.at(30 + downRight, 30 + downRight) = kSkelBifurcation;
    return c;
}

TEST(ScoreBifurcation, TwoKMinusCloseEndPairsMinusOne) {
    struct Case {
        const char *name;
        Canvas c;
        int score;
    };
    Case cases[] = {
        {"no branch reaches a bifurcation", Star(15, 15, 15, false, false, false), 255},
        {"one branch does", Star(15, 15, 4, false, false, true), 1},
        {"three, all ends within 9 pixels", Star(3, 3, 3, true, true, true), 2},
        {"two, ends far apart", Star(9, 9, 15, true, true, false), 3},
    };
    for (Case &k : cases) {
        SCOPED_TRACE(k.name);
        std::uint8_t score = 0;
        ASSERT_TRUE(ScoreBifurcation(k.c.map(), {30, 30}, score));
        EXPECT_EQ(score, k.score);
    }
}

TEST(ScoreBifurcation, ErasesWhenBranchesAreTooFewOrStartAtABifurcation) {
    // R, UR and U touch one another: only R and U are branches (UR follows R and is skipped).
    Canvas c(64, 64);
    c.at(30, 30) = kSkelBifurcation;
    c.Line(31, 30, 1, 0, 12);
    c.Line(31, 29, 1, -1, 12);
    c.Line(30, 29, 0, -1, 12);
    std::uint8_t score = 0;
    EXPECT_FALSE(ScoreBifurcation(c.map(), {30, 30}, score));
    for (int y = 28; y <= 32; ++y)
        for (int x = 28; x <= 32; ++x) EXPECT_EQ(c.at(x, y), 0) << x << "," << y;
    EXPECT_EQ(score, 0);
}

TEST(ValidateBifurcations, AdjacentBifurcationsDisappearTogether) {
    Canvas c(64, 64);
    c.at(30, 30) = c.at(31, 30) = 1;
    c.Line(29, 29, -1, -1, 14);
    c.Line(29, 31, -1, 1, 14);
    c.Line(32, 29, 1, -1, 14);
    c.Line(32, 31, 1, 1, 14);
    Label(c);
    ASSERT_EQ(c.at(30, 30), kSkelBifurcation);
    ASSERT_EQ(c.at(31, 30), kSkelBifurcation);
    ValidateBifurcations(c.map(), {24, 24, 32, 32});
    EXPECT_EQ(c.Count(kSkelBifurcation), 0);
    EXPECT_EQ(c.at(30, 30), 0);
    EXPECT_EQ(c.at(31, 30), 0);
}

// A loop above B = (30, 30): arcs from UR and UL meet in C = (30, 22); tails run down from B
// and up from C. extraRight lengthens the right arc by a step. Only B's block is validated.
Canvas Loop(bool extraRight) {
    Canvas c(64, 64);
    c.Line(30, 31, 0, 1, 15);   // tail below B
    c.Line(30, 21, 0, -1, 14);  // tail above C
    c.at(30, 30) = c.at(30, 22) = 1;
    c.at(29, 29) = 1;
    c.Line(28, 28, 0, -1, 5);  // left arc (28, 28..24)
    c.at(29, 23) = 1;
    c.at(31, 29) = 1;
    if (extraRight) {
        c.at(32, 28) = 1;
        c.Line(33, 27, 0, -1, 4);  // right arc (33, 27..24), one step longer
        c.at(32, 23) = 1;
    } else {
        c.Line(32, 28, 0, -1, 5);  // right arc (32, 28..24)
    }
    c.at(31, 23) = 1;
    Label(c);
    return c;
}

TEST(ValidateBifurcations, SmallLoopOpensItsLongerSide) {
    {
        // Equal arcs: branches 0 (UR) and 1 (UL) end at C with equal counts: branch 1 opens.
        Canvas c = Loop(false);
        ASSERT_EQ(c.at(30, 30), kSkelBifurcation);
        ASSERT_EQ(c.at(30, 22), kSkelBifurcation);
        ValidateBifurcations(c.map(), {24, 24, 32, 32});
        EXPECT_EQ(c.at(30, 30), kSkelRidge);
        for (SkeletonPoint p : {SkeletonPoint{29, 29}, {28, 28}, {28, 27}, {28, 26}, {28, 25}, {28, 24}})
            EXPECT_EQ(c.at(p), 0) << p.x << "," << p.y;
        for (int y = 24; y <= 28; ++y) EXPECT_NE(c.at(32, y), 0) << y;  // the right arc stays
    }
    {
        // The right arc (branch 0) is longer: it is the one opened.
        Canvas c = Loop(true);
        ASSERT_EQ(c.at(30, 30), kSkelBifurcation);
        ValidateBifurcations(c.map(), {24, 24, 32, 32});
        EXPECT_EQ(c.at(30, 30), kSkelRidge);
        EXPECT_EQ(c.at(31, 29), 0);
        EXPECT_EQ(c.at(33, 26), 0);
        for (int y = 24; y <= 28; ++y) EXPECT_NE(c.at(28, y), 0) << y;  // the left arc stays
    }
}

TEST(ValidateBifurcations, BridgeBetweenParallelRidgesIsRemoved) {
    Canvas c(80, 64);
    c.Line(20, 30, 1, 0, 40);
    c.Line(20, 38, 1, 0, 40);
    c.Line(40, 31, 0, 1, 7);
    Label(c);
    ASSERT_EQ(c.at(40, 30), kSkelBifurcation);
    ASSERT_EQ(c.at(40, 38), kSkelBifurcation);
    ValidateBifurcations(c.map(), {40, 24, 48, 32});
    for (int y = 31; y <= 37; ++y) EXPECT_EQ(c.at(40, y), 0) << y;
    EXPECT_EQ(c.at(40, 30), kSkelRidge);
    EXPECT_EQ(c.at(40, 38), kSkelRidge);
    EXPECT_EQ(c.Count(kSkelBifurcation), 0);
}

TEST(ValidateBifurcations, BranchStartingAtACrossingMakesACluster) {
    // The crossing beside B is not caught by the scoring; the removal phase clears B with
    // the neighbourhoods of B and of each branch start.
    Canvas c = Star(5, 15, 15, true, false, false);
    c.at(31, 31) = kSkelCrossing;
    ValidateBifurcations(c.map(), {28, 24, 36, 32});  // the far bifurcation (25, 30) lies outside
    for (SkeletonPoint centre : {SkeletonPoint{30, 30}, {29, 30}, {31, 29}, {31, 31}})
        for (int k = 0; k < 8; ++k) EXPECT_EQ(c.at(centre.x + kRingDx[k], centre.y + kRingDy[k]), 0);
    EXPECT_EQ(c.at(30, 30), 0);
}

// Three traced branches of a bifurcation at (40, 40) whose directions from the first point
// to the end are given by the vectors; the branch with code 5 at its end is the side branch.
struct Branches {
    Canvas c{100, 100};
    RidgePath b[3];
    Branches(SkeletonPoint v0, SkeletonPoint v1, SkeletonPoint v2, int side) {
        const SkeletonPoint start[3] = {{41, 40}, {40, 41}, {39, 39}};
        const SkeletonPoint v[3] = {v0, v1, v2};
        c.at(40, 40) = kSkelBifurcation;
        for (int i = 0; i < 3; ++i) {
            // First point, two points between, the end: points 1 and 2 go when a side branch
            // of count 5 is removed.
            b[i].Start({40, 40}, start[i]);
            const SkeletonPoint end{start[i].x + 3 * v[i].x, start[i].y + 3 * v[i].y};
            b[i].p[2] = {start[i].x + v[i].x, start[i].y + v[i].y};
            b[i].p[3] = {start[i].x + 2 * v[i].x, start[i].y + 2 * v[i].y};
            b[i].p[4] = end;
            b[i].n = 5;
            for (int k = 1; k < 5; ++k) c.at(b[i].p[k]) = kSkelRidge;
            if (i == side) c.at(end) = kSkelBifurcation;
        }
    }
};

TEST(RemoveBridge, SideBranchGoesOnlyWhenTheOtherTwoAreNearlyCollinear) {
    // Vectors chosen for branch angles whose sum of differences at branch 1 is s, with no
    // branch across both others.
    struct Case {
        int s;
        SkeletonPoint v0, v1, v2;
        bool removed;
    };
    const Case cases[] = {
        {150, {-7, -1}, {-7, -1}, {4, 3}, false},
        {151, {-7, -1}, {-4, -1}, {5, 6}, true},
        {209, {-7, -1}, {-4, -3}, {6, 5}, true},
        {210, {-7, -1}, {-4, -3}, {4, 3}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.s);
        Branches br(k.v0, k.v1, k.v2, 1);
        EXPECT_EQ(RemoveBridge(br.c.map(), br.b), 1);
        const SkeletonPoint end = br.b[1].p[4];
        if (k.removed) {
            EXPECT_EQ(br.c.at(40, 40), kSkelRidge);
            EXPECT_EQ(br.c.at(end), kSkelRidge);
            EXPECT_EQ(br.c.at(br.b[1].p[1]), 0);
            EXPECT_EQ(br.c.at(br.b[1].p[2]), 0);
            EXPECT_EQ(br.c.at(br.b[1].p[3]), kSkelRidge);
        } else {
            EXPECT_EQ(br.c.at(40, 40), kSkelBifurcation);
            EXPECT_EQ(br.c.at(end), kSkelBifurcation);
        }
    }
}

TEST(RemoveBridge, NoSingleBranchToABifurcationDeclines) {
    for (int side : {-1, 3}) {  // no end coded 5, or (3) all of them
        Branches br({1, 0}, {1, 0}, {-1, 0}, side);  // no branch across the others
        if (side == 3)
            for (const RidgePath &p : br.b) br.c.at(p.Last()) = kSkelBifurcation;
        const std::vector<std::uint8_t> before = br.c.pixels;
        EXPECT_EQ(RemoveBridge(br.c.map(), br.b), 0);
        EXPECT_EQ(br.c.pixels, before);
    }
}

}  // namespace
}  // namespace tavrin
