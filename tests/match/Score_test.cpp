// Consistency check and the score formula.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/CheckConsistency.h"
#include "match/ScoreComparison.h"
#include "match/SettlePairConflicts.h"

namespace tavrin {
namespace {

TEST(ScoreFormula, KnownTotals) {
    struct Case {
        int total, pairs, nA, score;
    };
    const Case cases[] = {
        {0, 10, 40, 0},        // v = 0, u = 10638, w < 0 -> 0
        {4500, 30, 30, 9999},  // v = 15000: capped at once
        {3000, 40, 40, 9976},  // v = 10000, u = 2024, w = 9976, 30 pairs or more: f = w, share capped
        {1000, 10, 40, 2323},  // v = 3333, u = 4401, w = 6598, g = 58703, f = 3873, share 6000
        {2000, 25, 50, 7417},  // g = 100002 > 100000: f = w = 8726, share 8500
        {2000, 24, 50, 7131},  // g = 98475: f = 8592, share 8300
        {500, 0, 20, 0},       // no pair: g < 0
        {100, 3, 0, 0},        // no A minutiae
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScoreFromTotals(c.total, c.pairs, c.nA), c.score) << c.total << " " << c.pairs << " " << c.nA;
}

TEST(ScoreFormula, AdjustmentByPairedNeighbours) {
    struct Case {
        int q, k, m;
        NeighbourVariant variant;
        int adjusted;
    };
    const auto S = NeighbourVariant::kSector, N = NeighbourVariant::kNearest;
    const Case cases[] = {{60, 8, 1, S, 0},  {60, 8, 2, S, 15}, {60, 8, 3, S, 22}, {60, 5, 3, S, 36},
                          {60, 8, 2, N, 30}, {61, 8, 3, N, 30}, {60, 8, 4, S, 60}, {60, 8, 5, N, 60},
                          {60, 8, 6, S, 90}, {61, 8, 8, N, 91}, {100, 8, 7, S, 150}};
    for (const Case &c : cases) EXPECT_EQ(AdjustedConsistency(c.q, c.k, c.m, c.variant), c.adjusted) << c.q << " " << c.m;
}

MatchMinutia At(int x, int y, int direction) {
    MatchMinutia m;
    std::memset(&m, 0xFF, sizeof m);
    m.x = x;
    m.y = y;
    m.direction = static_cast<std::uint8_t>(direction);
    m.type = 1;
    return m;
}

// n pairs, each A minutia paired with its exact (shifted) copy in B.
struct PairedCopies {
    std::vector<MatchMinutia> a, b;
    std::vector<PairEntry> pairs;
    explicit PairedCopies(int n) : pairs(static_cast<std::size_t>(n)) {
        const int xy[5][3] = {{40, 0, 10}, {0, 30, 50}, {-30, -20, 90}, {-35, 25, 20}, {10, -40, 70}};
        for (int i = 0; i < n; ++i) {
            a.push_back(At(xy[i][0], xy[i][1], xy[i][2]));
            b.push_back(At(xy[i][0] - 11, xy[i][1] + 6, xy[i][2]));
            PairEntry &e = pairs[static_cast<std::size_t>(i)];
            e = PairEntry{};
            e.count = 1;
            e.candidates[0].partner = static_cast<std::uint8_t>(i);
            e.candidates[0].primary = 30;
        }
    }
};

TEST(Consistency, TwoConfirmingPairsAreNotEnough) {
    PairedCopies three(3);
    CheckConsistency(GetMatcherTables(), three.a.data(), 3, three.b.data(), 3, three.pairs.data());
    for (const PairEntry &e : three.pairs) EXPECT_EQ(e.count, 0);  // c = 2 although they agree exactly

    PairedCopies four(4);
    CheckConsistency(GetMatcherTables(), four.a.data(), 4, four.b.data(), 4, four.pairs.data());
    for (const PairEntry &e : four.pairs) {
        ASSERT_EQ(e.count, 1);
        EXPECT_EQ(e.candidates[0].ownVotes, 3);
        EXPECT_EQ(e.candidates[0].secondary, 90);          // three perfect votes of 30
        EXPECT_EQ(e.candidates[0].scaledConsistency, 75);  // trunc(90 * 3.33 * 0.25 + 0.5)
        EXPECT_EQ(e.candidates[0].coverage, 75);
        EXPECT_EQ(e.candidates[0].primary, 30);            // swapped in by the caller
    }
    SwapPairScores(4, four.pairs.data());
    EXPECT_EQ(four.pairs[0].candidates[0].primary, 90);
    EXPECT_EQ(four.pairs[0].candidates[0].secondary, 30);
}

TEST(Consistency, AVoterWithAWrongDirectionDoesNotCount) {
    PairedCopies five(5);
    five.b[4].direction = 90;  // pair 4 disagrees in direction with everyone
    CheckConsistency(GetMatcherTables(), five.a.data(), 5, five.b.data(), 5, five.pairs.data());
    EXPECT_EQ(five.pairs[4].count, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(five.pairs[static_cast<std::size_t>(i)].candidates[0].ownVotes, 3) << i;
}

TEST(PairConflicts, TheWeakerSharerIsDroppedAndPairsBelowTheFloorToo) {
    std::vector<PairEntry> p(4);
    const int partner[4] = {3, 3, 5, 6}, primary[4] = {40, 50, 19, 20};
    for (int i = 0; i < 4; ++i) {
        p[static_cast<std::size_t>(i)] = PairEntry{};
        p[static_cast<std::size_t>(i)].count = 1;
        p[static_cast<std::size_t>(i)].candidates[0].partner = static_cast<std::uint8_t>(partner[i]);
        p[static_cast<std::size_t>(i)].candidates[0].primary = primary[i];
    }
    SettlePairConflicts(4, p.data(), 20);
    EXPECT_EQ(p[0].count, 0);  // lost 3 to the stronger pair 1
    EXPECT_EQ(p[1].count, 1);
    EXPECT_EQ(p[2].count, 0);  // below the floor
    EXPECT_EQ(p[3].count, 1);  // at the floor
}

}  // namespace
}  // namespace tavrin
