// Decoding, the column index and the two neighbourhood structures, checked against direct
// searches over the whole table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "match/MatchDistance.h"

namespace tavrin {
namespace {

std::vector<Minutia> SortedRandom(std::mt19937 &rng, int n, int rangeX = 140, int rangeY = 190) {
    const test::FingerModel f = test::RandomFingerModel(rng);
    std::vector<Minutia> m = test::FingerMinutiae(rng, f, n, rangeX, rangeY, 6);
    test::SortByXDescending(m);
    return m;
}

TEST(DecodeForMatching, RefusesFewMinutiaeAndTheCompactLayout) {
    std::mt19937 rng(1);
    MatchSide side;
    auto seven = test::MakeTemplate(SortedRandom(rng, 7));
    EXPECT_EQ(DecodeForMatching(seven.data(), side.header, side.table), kDecodeTooFew);
    auto compact = test::MakeTemplate(SortedRandom(rng, 20), kCapacityCompact, 150, 150, 256);
    EXPECT_EQ(DecodeForMatching(compact.data(), side.header, side.table), kDecodeCompact);
    const std::vector<Minutia> m = {{-300, 511, 5, 1}, {-511, -257, 127, 0}, {0, 0, 0, 1}, {1, 2, 3, 0},
                                    {4, 5, 6, 1},      {7, 8, 9, 0},         {10, 11, 12, 1}, {255, -256, 64, 0}};
    auto eight = test::MakeTemplate(m, kCapacity400, 800, 600);
    ASSERT_EQ(DecodeForMatching(eight.data(), side.header, side.table), kDecodeOk);
    EXPECT_EQ(side.header.count, 8);
    EXPECT_EQ(side.header.halfWidth, 800);
    EXPECT_EQ(side.header.halfHeight, 600);
    EXPECT_EQ(side.header.capacityCode, kCapacity400);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(side.table[i].x, m[i].x);
        EXPECT_EQ(side.table[i].y, m[i].y);
        EXPECT_EQ(side.table[i].direction, m[i].direction);
        EXPECT_EQ(side.table[i].type, m[i].type);
        for (const NeighbourSlot &s : side.table[i].slots) {
            EXPECT_EQ(s.index, kEmptyIndex);
            EXPECT_EQ(s.distance, kEmptyDistance);
        }
    }
}

// For a table sorted by x descending, positions 0..index[c] are the minutiae with x >= c - W.
TEST(ColumnIndex, CoversExactlyTheMinutiaeRightOfEachColumn) {
    std::mt19937 rng(2);
    for (const int halfWidth : {150, 800}) {  // 800: a template of a 1600-pixel-wide image
        // Magnitudes of 512 or more cannot be stored: the wide template's minutiae stay inside.
        const auto m = SortedRandom(rng, 60, std::min(halfWidth - 1, 511), 190);
        const test::DecodedSide d = test::Decode(m, NeighbourVariant::kSector, halfWidth);
        ASSERT_EQ(d.index.size(), static_cast<std::size_t>(2 * halfWidth));
        for (int c = 0; c < 2 * halfWidth; ++c) {
            int last = -1;
            for (int i = 0; i < 60; ++i)
                if (m[static_cast<std::size_t>(i)].x >= c - halfWidth) last = i;
            // Columns right of every minutia carry the starting value 0.
            EXPECT_EQ(d.index[static_cast<std::size_t>(c)], last < 0 ? 0 : last) << "W " << halfWidth << " c " << c;
        }
    }
}

TEST(ColumnIndex, HalfWidthZeroStillIndexesEveryMinutia) {
    std::mt19937 rng(3);
    const test::DecodedSide d = test::Decode(SortedRandom(rng, 12), NeighbourVariant::kSector, 0, 0);
    ASSERT_EQ(d.index.size(), 1u);
    EXPECT_EQ(d.index[0], 11);
    EXPECT_EQ(SearchLimit(d.side->header, d.index, 50), 11);
}

// The nearest neighbour in each 45-degree sector among the minutiae within 220 columns,
// found by a direct search over all pairs (first pair visited wins a tie).
TEST(SectorNeighbours, MatchADirectSearch) {
    std::mt19937 rng(4);
    const MatcherTables &t = GetMatcherTables();
    for (int trial = 0; trial < 20; ++trial) {
        const auto m = SortedRandom(rng, 55, 300, 250);
        const test::DecodedSide d = test::Decode(m, NeighbourVariant::kSector, 320, 260);
        const int n = d.n();
        for (int i = 0; i < n; ++i) {
            std::uint32_t best[8];
            int who[8];
            std::fill(best, best + 8, kEmptyDistance);
            std::fill(who, who + 8, kEmptyIndex);
            for (int j = 0; j < n; ++j) {
                if (j == i || std::abs(m[j].x - m[i].x) > 220) continue;
                // Distance of the pair as measured from the lower position (the visiting order).
                const int lo = std::min(i, j), hi = std::max(i, j);
                const PolarVector v = MatchDistance(t, m[hi].x - m[lo].x, m[hi].y - m[lo].y);
                int r = ((v.angle - m[lo].direction) % 128 + 128) % 128;
                if (i == hi) r = (r + (m[lo].direction - m[hi].direction) + 192) % 128;
                const int k = r / 16;
                const std::uint32_t dist = static_cast<std::uint32_t>(v.distance);
                if (dist < best[k]) {
                    best[k] = dist;
                    who[k] = j;
                }
            }
            for (int k = 0; k < 8; ++k) {
                const NeighbourSlot &s = d.table()[i].slots[k];
                EXPECT_EQ(s.distance, best[k]) << i << " sector " << k;
                if (s.distance == best[k] && best[k] != kEmptyDistance) {
                    const int j = s.index;
                    EXPECT_EQ(MatchDistance(t, m[j].x - m[i].x, m[j].y - m[i].y).distance, static_cast<int>(best[k]));
                    EXPECT_EQ(s.directionDiff, Fold(m[j].direction - m[i].direction));
                    EXPECT_EQ(s.relativeAngle / 16, k);
                }
            }
        }
    }
}

TEST(SectorNeighbours, NeighboursInOneSectorFillOneSlot) {
    // Minutia 0 looks along +x; the others lie behind it and a little below, at directions of
    // about 61 steps (between 45 and 90 degrees: sector 3).
    std::vector<Minutia> m = {{0, 0, 0, 1}};
    for (int k = 1; k <= 8; ++k) m.push_back(Minutia{-20 * k, 3 * k, 64, 1});
    const test::DecodedSide d = test::Decode(m, NeighbourVariant::kSector);
    int filled = 0;
    for (const NeighbourSlot &s : d.table()[0].slots) filled += s.index != kEmptyIndex;
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(d.table()[0].slots[3].index, 1);  // the nearest of them
    EXPECT_EQ(d.table()[0].slots[3].distance, 20u);
}

TEST(NearestNeighbours, KeepTheEightNearestWithinTheWindow) {
    std::mt19937 rng(5);
    const MatcherTables &t = GetMatcherTables();
    // 50 minutiae keep every search within a few blocks of eight; 120 need more than eight.
    for (int trial = 0; trial < 24; ++trial) {
        const auto m = SortedRandom(rng, trial < 20 ? 50 : 120, 260, 400);
        const test::DecodedSide d = test::Decode(m, NeighbourVariant::kNearest, 280, 420);
        const int n = d.n();
        for (int i = 0; i < n; ++i) {
            std::vector<std::pair<int, int>> kept;  // (distance, j) in visiting order
            for (int j = 0; j < n; ++j) {
                const int dx = m[j].x - m[i].x, dy = m[j].y - m[i].y;
                if (j == i || std::abs(dx) >= 220 || std::abs(dy) >= 320) continue;
                const int dist = MatchDistance(t, dx, dy).distance;
                if (dist < 221) kept.emplace_back(dist, j);
            }
            std::stable_sort(kept.begin(), kept.end(), [](auto a, auto b) { return a.first < b.first; });
            if (kept.size() > 8) kept.resize(8);
            for (int s = 0; s < 8; ++s) {
                const NeighbourSlot &slot = d.table()[i].slots[s];
                if (s >= static_cast<int>(kept.size())) {
                    EXPECT_EQ(slot.index, kEmptyIndex);
                    continue;
                }
                EXPECT_EQ(slot.index, kept[static_cast<std::size_t>(s)].second) << i << " slot " << s;
                EXPECT_EQ(static_cast<int>(slot.distance), kept[static_cast<std::size_t>(s)].first);
                const int j = slot.index;
                const PolarVector v = RelativePolar(t, m[j].x - m[i].x, m[j].y - m[i].y, m[i].direction);
                EXPECT_EQ(slot.relativeAngle, v.angle);
                EXPECT_EQ(slot.directionDiff, Fold(m[j].direction - m[i].direction));
            }
        }
    }
}

TEST(NearestNeighbours, FarNeighboursAreNeverKept) {
    // Around (0, 0): too far are (221, 0) by distance, (0, 320) by rows, (-220, 0) by columns
    // and (0, -223), which measures 2 * 111 = 222 (while (0, -221) measures 2 * 110 = 220).
    std::vector<Minutia> m = {{221, 0, 0, 1},  {0, 0, 0, 1},       {0, 320, 0, 1},   {-220, 0, 0, 1}, {0, -223, 0, 1},
                              {1, -221, 0, 0}, {-100, -100, 0, 0}, {-219, 10, 0, 1}, {2, 200, 0, 1}};
    test::SortByXDescending(m);
    const test::DecodedSide d = test::Decode(m, NeighbourVariant::kNearest, 300, 400);
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < d.n(); ++i) {
        if (d.table()[i].x != 0 || d.table()[i].y != 0) continue;
        for (const NeighbourSlot &s : d.table()[i].slots)
            if (s.index != kEmptyIndex) seen.emplace_back(d.table()[s.index].x, d.table()[s.index].y);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{-219, 10}, {-100, -100}, {1, -221}, {2, 200}}));
}

}  // namespace
}  // namespace tavrin
