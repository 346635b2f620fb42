#include "minutiae/RemoveSpurs.h"

#include <gtest/gtest.h>

#include "MinutiaeTestUtil.h"
#include "minutiae/LabelCrossings.h"

namespace tavrin {
namespace {

using test::Canvas;

// A long vertical ridge at column 30 with a horizontal spur of `steps` steps from its ending
// at (30 - steps, 25) to the bifurcation at (30, 25).
Canvas Spur(int steps) {
    Canvas c(64, 64);
    c.Line(30, 10, 0, 1, 40);
    c.Line(30 - steps, 25, 1, 0, steps);
    LabelCrossings(c.map(), {0, 0, 64, 64});
    return c;
}

TEST(RemoveSpurs, SpurLengthLimits) {
    struct Case {
        int steps, stepLimit, indexLimit;
        bool removed;
    };
    for (const Case &k : {Case{4, 14, 6, true}, Case{5, 14, 6, false}, Case{8, 10, 10, true}, Case{9, 10, 10, false},
                          Case{1, 14, 6, true}}) {
        SCOPED_TRACE(testing::Message() << k.steps << " steps, limits " << k.stepLimit << "/" << k.indexLimit);
        Canvas c = Spur(k.steps);
        ASSERT_EQ(c.at(30 - k.steps, 25), kSkelEnding);
        ASSERT_EQ(c.at(30, 25), kSkelBifurcation);
        RemoveSpurs(c.map(), {0, 0, 64, 64}, k.stepLimit, k.indexLimit);
        if (k.removed) {
            EXPECT_EQ(c.at(30, 25), kSkelRidge);
            for (int x = 30 - k.steps; x < 30; ++x) EXPECT_EQ(c.at(x, 25), 0) << x;
        } else {
            EXPECT_EQ(c.at(30, 25), kSkelBifurcation);
            EXPECT_EQ(c.at(30 - k.steps, 25), kSkelEnding);
        }
    }
}

TEST(RemoveSpurs, ShortRidgePieceDisappears) {
    Canvas c(40, 40);
    c.Line(15, 20, 1, 0, 5);
    LabelCrossings(c.map(), {0, 0, 40, 40});
    RemoveSpurs(c.map(), {0, 0, 40, 40}, 14, 6);
    EXPECT_EQ(c.Count(0), 40 * 40);
    // Six pixels (five steps) stay.
    Canvas d(40, 40);
    d.Line(15, 20, 1, 0, 6);
    LabelCrossings(d.map(), {0, 0, 40, 40});
    RemoveSpurs(d.map(), {0, 0, 40, 40}, 14, 6);
    EXPECT_EQ(d.Count(kSkelEnding), 2);
}

TEST(RemoveSpurs, DemotesTheFeatureItReaches) {
    struct Case {
        std::uint8_t far, after;
    };
    // The walk reads the codes as they stand: a spur of 4 steps ending on a crossing turns it
    // into a bifurcation, on a bifurcation into a ridge pixel, on an ending into nothing.
    for (const Case &k : {Case{kSkelCrossing, kSkelBifurcation}, Case{kSkelBifurcation, kSkelRidge},
                          Case{kSkelEnding, 0}}) {
        Canvas c(40, 40);
        c.at(16, 20) = kSkelEnding;
        c.Line(17, 20, 1, 0, 3);
        c.at(20, 20) = k.far;
        RemoveSpurs(c.map(), {16, 20, 17, 21}, 14, 6);
        EXPECT_EQ(c.at(20, 20), k.after);
        for (int x = 16; x < 20; ++x) EXPECT_EQ(c.at(x, 20), 0);
    }
}

TEST(RemoveSpurs, OnlyEndingsInsideTheRegionAreWalked) {
    Canvas c = Spur(3);
    RemoveSpurs(c.map(), {40, 0, 64, 64}, 14, 6);
    EXPECT_EQ(c.at(27, 25), kSkelEnding);
    EXPECT_EQ(c.at(30, 25), kSkelBifurcation);
}

}  // namespace
}  // namespace tavrin
