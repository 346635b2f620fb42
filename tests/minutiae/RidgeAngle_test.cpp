/*
 * Pins ridge directions in units of 128 to a full turn, y downwards, and their conversion to whole
 * signed degrees.
 */
#include "minutiae/RidgeAngle.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(RidgeAngle, QuadrantsAndExtremes) {
    struct Case {
        int dx, dy, q;
    };
    // Codes round to nearest: (-2, 1) lies at 153.43 degrees, 54.55 units, hence 55. Both 64 and
    // -64 occur, depending on the side from which half a turn is approached.
    for (const Case &k : {Case{1, 0, 0}, Case{0, 1, 32}, Case{-1, 0, 64}, Case{-1, -1, -48}, Case{1, -1, -16},
                          Case{-100, -1, -64}, Case{1, 1, 16}, Case{-1, 1, 48}, Case{0, -1, -32}, Case{100, 1, 0},
                          Case{2, 1, 9}, Case{-2, 1, 55}}) {
        EXPECT_EQ(RidgeAngle(k.dx, k.dy), k.q) << k.dx << "," << k.dy;
    }
}

TEST(RidgeAngle, DegreesTruncateTowardsZero) {
    struct Case {
        int q, degrees;
    };
    // One unit is 2.8125 degrees, so 8 gives 22.5, cut to 22.
    for (const Case &k : {Case{1, 2}, Case{-1, -2}, Case{64, 180}, Case{-64, -180}, Case{16, 45}, Case{8, 22},
                          Case{-8, -22}, Case{0, 0}}) {
        EXPECT_EQ(AngleDegrees(k.q), k.degrees) << k.q;
    }
    // Coincident points have no direction and must yield 0.
    EXPECT_EQ(StepDegrees({5, 5}, {5, 5}), 0);
    EXPECT_EQ(StepDegrees({5, 5}, {3, 5}), 180);
    EXPECT_EQ(StepDegrees({5, 5}, {5, 2}), -90);
}

}  // namespace
}  // namespace tavrin
