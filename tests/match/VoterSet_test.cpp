// The consistency check takes the voters of a pair as a set (SelectVoterSet), which must hold
// exactly the voters SelectVoters chooses one by one, ties at the fourth distance included.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "match/MatchDistance.h"
#include "match/SelectVoters.h"

namespace tavrin {
namespace {

std::vector<int> Sorted(const Voters &v) {
    std::vector<int> members;
    for (int q = 0; q < v.count; ++q) members.push_back(v.index[q] | v.angle[q] << 8 | v.distance[q] << 16);
    std::sort(members.begin(), members.end());
    return members;
}

struct CaseCounts {
    int exact = 0, tied = 0, fewer = 0;
};

// Every pair of the table: SelectVoterSet holds what SelectVoters chooses; counts which case
// it was: fewer than four voters, more than four within the fourth distance (the order
// decides), or exactly the four nearest.
void CheckEveryPair(const std::vector<MatchMinutia> &table, const std::vector<PairEntry> &pairs, int trial,
                    CaseCounts &counts) {
    const MatcherTables &tables = GetMatcherTables();
    const int n = static_cast<int>(table.size());
    VoterPool pool;
    CollectVoterPool(table.data(), n, pairs.data(), pool);
    for (int a = 0; a < n; ++a) {
        if (pairs[a].count == 0) continue;
        const int b = pairs[a].candidates[0].partner;
        const Voters one = SelectVoters(tables, table.data(), pool, a, b);
        const Voters set = SelectVoterSet(tables, table.data(), pool, a, b);
        ASSERT_EQ(Sorted(set), Sorted(one)) << trial << " A " << a;
        const int fourth = one.count > 0 ? *std::max_element(one.distance, one.distance + one.count) : 0;
        int within = 0;
        for (int q = 0; q < pool.count; ++q) {
            const MatchMinutia &m = table[pool.index[q]];
            const int dx = table[a].x - m.x, dy = table[a].y - m.y;
            if (pool.index[q] == a || pool.partner[q] == b || AbsInt(dx) >= 150 || AbsInt(dy) >= 150) continue;
            const int d = MatchDistance(tables, dx, dy).distance;
            within += d < 150 && d <= fourth;
        }
        if (one.count < 4) ++counts.fewer;
        else if (within > 4) ++counts.tied;
        else ++counts.exact;
    }
}

// n minutiae at coordinates drawn by `coordinate`, one in eight unpaired, the others with a
// random local score and a partner in 0..lastPartner.
template <typename Coordinate>
void RandomPool(std::mt19937 &rng, int n, int lastPartner, Coordinate coordinate, std::vector<MatchMinutia> &table,
                std::vector<PairEntry> &pairs) {
    std::uniform_int_distribution<int> partner(0, lastPartner), primary(0, 40);
    table.assign(static_cast<std::size_t>(n), MatchMinutia{});
    pairs.assign(static_cast<std::size_t>(n), PairEntry{});
    for (int i = 0; i < n; ++i) {
        table[i].x = coordinate();
        table[i].y = coordinate();
        pairs[i].count = rng() % 8 != 0;
        pairs[i].candidates[0].primary = primary(rng);
        pairs[i].candidates[0].partner = static_cast<std::uint8_t>(partner(rng));
    }
}

// Tables on a coarse grid, so that many voters lie at equal distances, with weak and unpaired
// entries and shared partners; every pair of every table is checked.
TEST(VoterSet, HoldsTheVotersChosenOneByOne) {
    std::mt19937 rng(11);
    CaseCounts counts;
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 5 + trial % 40;
        const int step = 10 + trial % 3 * 15;  // 10, 25 or 40 pixels
        std::uniform_int_distribution<int> cell(-5, 5);
        std::vector<MatchMinutia> table;
        std::vector<PairEntry> pairs;
        RandomPool(rng, n, 7, [&] { return step * cell(rng); }, table, pairs);
        CheckEveryPair(table, pairs, trial, counts);
    }
    // The grid gives all three cases many times.
    EXPECT_GT(counts.fewer, 20);
    EXPECT_GT(counts.tied, 20);
    EXPECT_GT(counts.exact, 20);
}

// Pools of more than 64 members up to the largest template, positions to the pixel and spread
// wider than the box: voters come from every part of the pool.
TEST(VoterSet, HoldsTheVotersChosenOneByOneInLargePools) {
    std::mt19937 rng(12);
    CaseCounts counts;
    for (const int n : {65, 100, 150, 200, MatcherParams::kMaxMinutiae}) {
        std::uniform_int_distribution<int> position(-400, 400);
        std::vector<MatchMinutia> table;
        std::vector<PairEntry> pairs;
        RandomPool(rng, n, 40, [&] { return position(rng); }, table, pairs);
        CheckEveryPair(table, pairs, n, counts);
    }
    EXPECT_GT(counts.tied, 20);
    EXPECT_GT(counts.exact, 200);
}

}  // namespace
}  // namespace tavrin
