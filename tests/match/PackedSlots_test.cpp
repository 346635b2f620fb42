// The packed B slots' claim that no neighbour fills two valid slots, which lets the candidate
// search take the tops without settling, against a direct pairwise check.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "match/SlotVectors.h"

namespace tavrin {
namespace {

bool DistinctValidNeighbours(const MatchMinutia &m, int n, int own) {
    for (int s = 0; s < 8; ++s)
        for (int u = s + 1; u < 8; ++u) {
            const int a = m.slots[s].index, b = m.slots[u].index;
            const bool valid = a < n && a != own && b < n && b != own;
            if (valid && a == b) return false;
        }
    return true;
}

TEST(PackedSlots, DistinctNeighboursOnlyWhereNoValidNeighbourRepeats) {
    // Slot indices of minutia 0 in a table of n; 255 and indices >= n or == 0 (the owner)
    // are empty slots, which may repeat freely.
    struct Case {
        int n;
        std::uint8_t index[8];
        bool distinct;
    };
    const Case cases[] = {
        {9, {1, 2, 3, 4, 5, 6, 7, 8}, true},
        {9, {1, 2, 3, 4, 5, 6, 7, 1}, false},          // first and last slot (one lane apart circularly)
        {9, {1, 2, 3, 4, 4, 6, 7, 8}, false},          // neighbours
        {9, {1, 2, 3, 4, 5, 6, 7, 5}, false},          // three apart
        {9, {1, 2, 6, 4, 5, 3, 6, 8}, false},          // four apart
        {9, {255, 255, 255, 2, 3, 255, 255, 255}, true},
        {9, {0, 0, 1, 2, 3, 4, 0, 0}, true},           // the owner never counts
        {3, {1, 2, 5, 5, 7, 7, 9, 9}, true},           // past the table: empty
        {200, {199, 199, 1, 2, 3, 4, 5, 6}, false},
        {256, {254, 1, 2, 3, 4, 5, 6, 254}, false},
    };
    for (const Case &c : cases) {
        std::vector<MatchMinutia> table(static_cast<std::size_t>(c.n));
        std::memset(table.data(), 0xFF, sizeof(MatchMinutia) * table.size());
        for (int s = 0; s < 8; ++s) {
            table[0].slots[s].index = c.index[s];
            table[0].slots[s].distance = 50;
            table[0].slots[s].relativeAngle = 10;
            table[0].slots[s].directionDiff = 0;
        }
        std::vector<BSlotLanes> lanes(table.size());
        PackBSlots(table.data(), c.n, lanes.data());
        EXPECT_EQ(lanes[0].distinctNeighbours, c.distinct) << "n " << c.n << " first " << int{c.index[0]};
        EXPECT_EQ(DistinctValidNeighbours(table[0], c.n, 0), c.distinct);
    }

    // Random slots drawn from few indices, so that repeats of valid and empty ones are common.
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> pick(0, 13);
    const int n = 12;
    std::vector<MatchMinutia> table(n);
    std::memset(table.data(), 0xFF, sizeof(MatchMinutia) * table.size());
    int repeated = 0;
    for (int trial = 0; trial < 300; ++trial) {
        for (MatchMinutia &m : table)
            for (NeighbourSlot &slot : m.slots) {
                slot.index = static_cast<std::uint8_t>(pick(rng));
                slot.distance = static_cast<std::uint32_t>(20 + pick(rng));
                slot.relativeAngle = 0;
                slot.directionDiff = 0;
            }
        std::vector<BSlotLanes> lanes(table.size());
        PackBSlots(table.data(), n, lanes.data());
        for (int j = 0; j < n; ++j) {
            const bool want = DistinctValidNeighbours(table[static_cast<std::size_t>(j)], n, j);
            repeated += !want;
            ASSERT_EQ(lanes[static_cast<std::size_t>(j)].distinctNeighbours, want) << trial << " " << j;
        }
    }
    EXPECT_GT(repeated, 100);  // both outcomes were exercised
}

}  // namespace
}  // namespace tavrin
