// With a pair geometry the nearest search selects the neighbours of many minutiae at once
// from the recorded pairs; the neighbourhoods must be those of the search minutia by minutia
// (without a geometry): ties of equal distances kept in position order, neighbourhoods cut
// short by the distance limit, and minutiae with no neighbour at all, in blocks of minutiae
// that mix all of these.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "common/WideVectors.h"
#include "match/PairGeometry.h"

namespace tavrin {
namespace {

struct RowsCase {
    const char *name;
    std::vector<Minutia> minutiae;
    bool sorted;  // by x descending (else in the order given)
};

std::vector<Minutia> Lattice(std::mt19937 &rng, int step, int columns, int rows) {
    std::uniform_int_distribution<int> direction(0, 127);
    std::vector<Minutia> m;
    for (int x = 0; x < columns; ++x)
        for (int y = 0; y < rows; ++y)
            m.push_back(Minutia{(x - columns / 2) * step, (y - rows / 2) * step, direction(rng), (x + y) & 1});
    return m;
}

// Minutiae scattered over a large area: many have fewer than eight neighbours within 221, some none.
std::vector<Minutia> Scattered(std::mt19937 &rng, int n, int range) {
    std::uniform_int_distribution<int> coordinate(-range, range), direction(0, 127);
    std::vector<Minutia> m;
    for (int k = 0; k < n; ++k) m.push_back(Minutia{coordinate(rng), coordinate(rng), direction(rng), k & 1});
    return m;
}

// A dense cluster, a far one, and lone minutiae between them.
std::vector<Minutia> Clusters(std::mt19937 &rng) {
    std::vector<Minutia> m = Scattered(rng, 20, 60);
    for (Minutia &p : Scattered(rng, 20, 60)) m.push_back(Minutia{p.x + 400, p.y - 300, p.direction, p.type});
    for (int k = 0; k < 5; ++k) m.push_back(Minutia{-450 + 230 * k, 450 - 10 * k, 16 * k, 0});
    return m;
}

TEST(NearestRows, ManyAtOnceGiveTheNeighbourhoodsOfOneAtATime) {
    std::mt19937 rng(2606);
    std::vector<RowsCase> cases = {
        {"lattice 16", Lattice(rng, 16, 13, 11), true},
        {"lattice 16 unsorted", Lattice(rng, 16, 13, 11), false},
        {"lattice 75", Lattice(rng, 75, 9, 9), true},
        {"scattered", Scattered(rng, 30, 480), true},
        {"scattered unsorted", Scattered(rng, 45, 480), false},
        {"clusters", Clusters(rng), true},
        {"clusters unsorted", Clusters(rng), false},
    };
    std::vector<bool> forms = {false};
    if (WideVectorsAvailable()) forms.push_back(true);
    int empty = 0, partial = 0, full = 0;
    auto g = std::make_unique<PairGeometry>();
    for (RowsCase &c : cases) {
        if (c.sorted) test::SortByXDescending(c.minutiae);
        // One at a time: the search without a geometry.
        const test::DecodedSide d = test::Decode(c.minutiae, NeighbourVariant::kNearest, 500, 500);
        ASSERT_EQ(d.n(), static_cast<int>(c.minutiae.size())) << c.name;
        for (const bool wide : forms) {
            auto copy = std::make_unique<MatchSide>(*d.side);
            for (int i = 0; i < d.n(); ++i) std::memset(copy->table[i].slots, 0x5A, sizeof copy->table[i].slots);
            BuildNearestNeighbours(GetMatcherTables(), copy->header, copy->table, d.index, g.get(), wide);
            for (int i = 0; i < d.n(); ++i)
                for (int s = 0; s < MatcherParams::kSectors; ++s) {
                    const NeighbourSlot &x = d.table()[i].slots[s], &y = copy->table[i].slots[s];
                    ASSERT_EQ(x.index, y.index) << c.name << " wide " << wide << " minutia " << i << " slot " << s;
                    ASSERT_EQ(x.distance, y.distance) << c.name << " minutia " << i << " slot " << s;
                    ASSERT_EQ(x.relativeAngle, y.relativeAngle) << c.name << " minutia " << i << " slot " << s;
                    ASSERT_EQ(x.directionDiff, y.directionDiff) << c.name << " minutia " << i << " slot " << s;
                }
        }
        for (int i = 0; i < d.n(); ++i) {
            const MatchMinutia &mi = d.table()[i];
            if (mi.slots[0].index == kEmptyIndex) ++empty;
            else if (mi.slots[7].index == kEmptyIndex) ++partial;
            else ++full;
        }
    }
    // Every kind of neighbourhood was met.
    EXPECT_GT(empty, 0);
    EXPECT_GT(partial, 20);
    EXPECT_GT(full, 100);
}

}  // namespace
}  // namespace tavrin
