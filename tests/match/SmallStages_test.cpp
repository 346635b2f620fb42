// Minutia decoding for every flag byte, and the column index against its definition on
// sorted and unsorted tables, clamped minutiae and the smallest half widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "match/BuildColumnIndex.h"
#include "match/DecodeForMatching.h"
#include "match/MatchTypes.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

// Every value of the flag byte (ninth bits, signs, and the low bits no field uses) with random
// low coordinate bytes, direction and type.
TEST(DecodeForMatching, GivesTheStoredFieldsForEveryFlagByte) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> t(static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * 256), 0);
    t[kOffCount] = 255;
    t[kOffCapacity] = kCapacity400;
    t[kOffHalfWidth] = 44;
    t[kOffHalfWidth + 1] = 1;
    for (int i = 0; i < 255; ++i) {
        std::uint8_t *m = &t[static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * i)];
        for (int k = 0; k < 3; ++k) m[k] = static_cast<std::uint8_t>(rng());
        m[3] = static_cast<std::uint8_t>(i);
    }
    t[kHeaderSize + kMinutiaBytes * 254 + 3] = 0xFF;  // the last one gets all flags
    auto side = std::make_unique<MatchSide>();
    ASSERT_EQ(DecodeForMatching(t.data(), side->header, side->table), kDecodeOk);
    EXPECT_EQ(side->header.halfWidth, 300);
    for (int i = 0; i < 255; ++i) {
        const Minutia m = DecodeMinutia(&t[static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * i)]);
        const MatchMinutia &d = side->table[i];
        EXPECT_EQ(d.x, m.x) << i;
        EXPECT_EQ(d.y, m.y) << i;
        EXPECT_EQ(d.direction, m.direction) << i;
        EXPECT_EQ(d.type, m.type) << i;
    }
}

// Entry c by its definition: the last position among the minutiae of the nearest occupied
// column at or right of c (columns clamped into the index), 0 when there is none.
std::vector<std::int32_t> DirectIndex(const std::vector<int> &xs, int halfWidth) {
    const int size = halfWidth > 0 ? 2 * halfWidth : 1;
    std::vector<std::int32_t> out(static_cast<std::size_t>(size));
    for (int c = 0; c < size; ++c) {
        int bestColumn = size, who = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            const int col = std::min(std::max(halfWidth + xs[i], 0), size - 1);
            if (col >= c && col <= bestColumn) {
                bestColumn = col;
                who = static_cast<int>(i);
            }
        }
        out[static_cast<std::size_t>(c)] = who;
    }
    return out;
}

TEST(ColumnIndex, RunsAndAnyOrderGiveTheDirectIndex) {
    struct Case {
        int halfWidth;
        bool sorted;
        int spread;  // x drawn from -spread..spread
    };
    // Spreads beyond the half width clamp minutiae into the first and last columns; in an
    // unsorted table a column's value is still its last minutia.
    const Case cases[] = {{150, true, 140}, {150, true, 20}, {150, false, 140}, {3, true, 9},  {2, false, 9},
                          {1, true, 5},     {0, true, 5},    {0, false, 5},     {800, true, 511}, {5, true, 3}};
    std::mt19937 rng(12);
    for (const Case &k : cases) {
        for (int trial = 0; trial < 20; ++trial) {
            const int n = 1 + static_cast<int>(rng() % 60);
            std::vector<int> xs(static_cast<std::size_t>(n));
            for (int &x : xs) x = static_cast<int>(rng() % static_cast<unsigned>(2 * k.spread + 1)) - k.spread;
            if (k.sorted) std::sort(xs.begin(), xs.end(), std::greater<int>());
            MatchHeader h;
            h.count = n;
            h.halfWidth = k.halfWidth;
            std::vector<MatchMinutia> table(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) table[static_cast<std::size_t>(i)].x = xs[static_cast<std::size_t>(i)];
            ColumnIndex index(7, 99);  // stale contents of another size
            BuildColumnIndex(h, table.data(), index);
            const std::vector<std::int32_t> expected = DirectIndex(xs, k.halfWidth);
            ASSERT_EQ(index.size(), expected.size());
            for (std::size_t c = 0; c < expected.size(); ++c)
                ASSERT_EQ(index[c], expected[c]) << "W " << k.halfWidth << " sorted " << k.sorted << " c " << c;
        }
    }
}

}  // namespace
}  // namespace tavrin
