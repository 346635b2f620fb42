/*
 * Checks the direction of a ridge ending in whole degrees, first the blend of two angles alone and
 * then on drawn ridges.
 */
#include "minutiae/EndingDirection.h"

#include <gtest/gtest.h>

#include "MinutiaeTestUtil.h"

namespace tavrin {
namespace {

using test::Canvas;

TEST(EndingDirection, BlendOfMiddleAndEndDirections) {
    struct Case {
        int a1, a2, u;
    };
    // The order of the two angles matters, so this is no plain mean: 100 then 80 gives 90, but 80
    // then 100 gives 70.
    for (const Case &k : {Case{100, 80, 90}, Case{80, 100, 70}, Case{-10, 20, -15}, Case{0, 45, 45}, Case{45, 0, 45},
                          Case{-100, -80, -90}, Case{-80, -100, -70}, Case{170, -170, 170}}) {
        EXPECT_EQ(BlendEndingAngles(k.a1, k.a2), k.u) << k.a1 << "," << k.a2;
    }
}

TEST(EndingDirection, StraightRidgesPointAwayFromTheEnding) {
    struct Case {
        int dx, dy, degrees;
    };
    for (const Case &k : {Case{1, 0, 0}, Case{-1, 0, 180}, Case{0, 1, 90}, Case{0, -1, -90}, Case{1, 1, 45},
                          Case{-1, -1, -135}}) {
        Canvas c(60, 60);
        c.Line(30, 30, k.dx, k.dy, 15);
        c.at(30, 30) = kSkelEnding;
        const EndingDirectionResult r = EndingDirection(c.cmap(), {30, 30});
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.degrees, k.degrees) << k.dx << "," << k.dy;
    }
}

TEST(EndingDirection, IsolatedEndingHasNoDirection) {
    Canvas c(40, 40);
    c.at(20, 20) = kSkelEnding;
    // With no ridge pixel to follow, failure is reported through `ok`, which has to be read before
    // `degrees`.
    EXPECT_FALSE(EndingDirection(c.cmap(), {20, 20}).ok);
}

}  // namespace
}  // namespace tavrin
