// The pair geometry the nearest search records: every pair inside the search window is held
// exactly as MatchDistance measures it, every other pair (and the diagonal) is unmeasured,
// and the neighbourhoods come out as without it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "match/MatchDistance.h"
#include "match/PairGeometry.h"

namespace tavrin {
namespace {

const MatcherTables &T() { return GetMatcherTables(); }

// The direction of (dx, dy) from the table angle t of its cell: t, or 64 - t when dx < 0;
// then 128 - that when dy < 0.
int Direction(int t, int dx, int dy) {
    const int theta = dx < 0 ? 64 - t : t;
    return dy < 0 ? 128 - theta : theta;
}

// The nearest neighbourhoods of a decoded side built again, with the geometry recorded.
std::unique_ptr<MatchSide> RebuiltWithGeometry(const test::DecodedSide &d, PairGeometry &g) {
    auto copy = std::make_unique<MatchSide>(*d.side);
    for (int i = 0; i < d.n(); ++i) std::memset(copy->table[i].slots, 0xFF, sizeof copy->table[i].slots);
    BuildNearestNeighbours(T(), copy->header, copy->table, d.index, &g);
    return copy;
}

// The search records its pairs in its vector form; the plain form records none.
#if defined(__SSE2__)
constexpr bool kRecords = true;
#else
constexpr bool kRecords = false;
#endif

struct GeometryCase {
    int n;
    int range;     // minutiae within +-range in both directions
    bool sorted;   // table sorted by x descending (else in generated order)
    int halfWidth;
};

TEST(PairGeometry, NearestSearchRecordsEveryWindowPairExactlyAndTheSameNeighbours) {
    const GeometryCase cases[] = {
        {40, 140, true, 150}, {40, 140, false, 150}, {120, 300, true, 400}, {255, 511, true, 65535}, {255, 511, false, 0},
        {40, 300, false, 150},  // a smaller table after larger ones in the same geometry
    };
    std::mt19937 rng(404);
    auto g = std::make_unique<PairGeometry>();
    for (const GeometryCase &c : cases) {
        std::vector<Minutia> m = test::FingerMinutiae(rng, test::RandomFingerModel(rng), c.n, c.range, c.range, 4);
        if (c.sorted) test::SortByXDescending(m);
        const test::DecodedSide d = test::Decode(m, NeighbourVariant::kNearest, c.halfWidth, c.halfWidth);
        ASSERT_EQ(d.n(), c.n);
        const auto copy = RebuiltWithGeometry(d, *g);
        ASSERT_EQ(g->count, c.n);
        int measured = 0, unmeasured = 0;
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(g->DistanceRow(i)[i], PairGeometry::kUnmeasured);
            for (int j = 0; j < c.n; ++j) {
                if (j == i) continue;
                const MatchMinutia &mi = d.table()[i], &mj = d.table()[j];
                const int dx = mi.x - mj.x, dy = mi.y - mj.y;
                const PolarVector want = MatchDistance(T(), dx, dy);
                const int recorded = g->DistanceRow(i)[j];
                if (kRecords && AbsInt(dx) < 220 && AbsInt(dy) < 320) {
                    ASSERT_EQ(recorded, want.distance) << i << " " << j;
                    ASSERT_EQ(Direction(g->AngleRow(i)[j], dx, dy), want.angle) << i << " " << j;
                    ++measured;
                } else {
                    ASSERT_EQ(recorded, PairGeometry::kUnmeasured) << i << " " << j;
                    ++unmeasured;
                }
            }
        }
        if (kRecords) {
            EXPECT_GT(measured, 0);
        }
        if (c.range > 200) {
            EXPECT_GT(unmeasured, 0);  // pairs beyond the window were met
        }
        for (int i = 0; i < c.n; ++i) {
            for (int s = 0; s < 8; ++s) {
                const NeighbourSlot &x = d.table()[i].slots[s], &y = copy->table[i].slots[s];
                ASSERT_EQ(x.index, y.index) << i << " slot " << s;
                ASSERT_EQ(x.distance, y.distance) << i << " slot " << s;
                if (x.index == kEmptyIndex) continue;
                ASSERT_EQ(x.relativeAngle, y.relativeAngle) << i << " slot " << s;
                ASSERT_EQ(x.directionDiff, y.directionDiff) << i << " slot " << s;
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
