// MatchDistanceBothWays against two separate measurements: zero components and either sign
// apply the direction formula differently, and long vectors take the slow path.
#include <gtest/gtest.h>

#include <utility>

#include "match/MatchDistance.h"

namespace tavrin {
namespace {

TEST(MatchDistanceBothWays, EqualsMeasuringBothVectors) {
    const MatcherTables &t = GetMatcherTables();
    int mismatches = 0;
    for (int dx = -1200; dx <= 1200; ++dx) {
        for (int dy = -1200; dy <= 1200; dy += (dx % 9 == 0 ? 1 : 17)) {
            PolarVector f, b;
            MatchDistanceBothWays(t, dx, dy, f, b);
            const PolarVector ef = MatchDistance(t, dx, dy), eb = MatchDistance(t, -dx, -dy);
            if ((f.distance != ef.distance || f.angle != ef.angle || b.distance != eb.distance || b.angle != eb.angle) &&
                ++mismatches < 5)
                ADD_FAILURE() << dx << "," << dy;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The axes, where only one sign flips, and the origin.
    for (const int d : {0, 1, 149, 150, 1049, 1050, 1200}) {
        for (const auto &v : {std::pair{d, 0}, std::pair{-d, 0}, std::pair{0, d}, std::pair{0, -d}}) {
            PolarVector f, b;
            MatchDistanceBothWays(t, v.first, v.second, f, b);
            const PolarVector ef = MatchDistance(t, v.first, v.second), eb = MatchDistance(t, -v.first, -v.second);
            EXPECT_EQ(f.angle, ef.angle) << v.first << "," << v.second;
            EXPECT_EQ(b.angle, eb.angle) << v.first << "," << v.second;
            EXPECT_EQ(b.distance, eb.distance);
        }
    }
}

}  // namespace
}  // namespace tavrin
