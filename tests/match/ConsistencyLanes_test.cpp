// The consistency check judges eight voters at a time in vector lanes; the plain form judges
// one at a time with JudgeVoter. On random tables whose B side is A moved and turned by
// amounts around the tolerances (direction differences near 9, distance differences near the
// distance tolerance, shared and missing partners), both must leave the same pair table.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "match/CheckConsistency.h"

namespace tavrin {
namespace {

TEST(ConsistencyLanes, LanesJudgeAsThePlainForm) {
    const MatcherTables &tables = GetMatcherTables();
    std::mt19937 rng(57);
    int kept = 0, dropped = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int n = 4 + trial % 50;
        const int spread = trial % 3 == 0 ? 511 : 120;
        const int jitter = 2 + trial % 4 * 4;  // 2..14 pixels
        std::uniform_int_distribution<int> coordinate(-spread, spread), move(-jitter, jitter), turn(-8, 8);
        std::uniform_int_distribution<int> direction(0, 127), primary(5, 40);
        std::vector<MatchMinutia> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        std::vector<PairEntry> pairs(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            a[i] = MatchMinutia{};
            a[i].x = coordinate(rng);
            a[i].y = coordinate(rng);
            a[i].direction = static_cast<std::uint8_t>(direction(rng));
            b[i] = a[i];
            b[i].x += move(rng);
            b[i].y += move(rng);
            b[i].direction = static_cast<std::uint8_t>((a[i].direction + turn(rng)) & 127);
            pairs[i] = PairEntry{};
            pairs[i].count = rng() % 6 != 0;
            pairs[i].candidates[0].primary = primary(rng);
            pairs[i].candidates[0].partner = static_cast<std::uint8_t>(rng() % 8 == 0 ? rng() % n : i);
        }
        std::vector<PairEntry> lanes = pairs, plain = pairs;
        CheckConsistency(tables, a.data(), n, b.data(), n, lanes.data(), true);
        CheckConsistency(tables, a.data(), n, b.data(), n, plain.data(), false);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(lanes[i].count, plain[i].count) << trial << " A " << i;
            if (pairs[i].count == 0) continue;
            const PairCandidate &x = lanes[i].candidates[0], &y = plain[i].candidates[0];
            ASSERT_EQ(x.secondary, y.secondary) << trial << " A " << i;
            ASSERT_EQ(x.ownVotes, y.ownVotes) << trial << " A " << i;
            ASSERT_EQ(x.scaledConsistency, y.scaledConsistency) << trial << " A " << i;
            ASSERT_EQ(x.coverage, y.coverage) << trial << " A " << i;
            (plain[i].count > 0 ? kept : dropped) += 1;
        }
    }
    // Both outcomes occur often: the votes were really judged.
    EXPECT_GT(kept, 500);
    EXPECT_GT(dropped, 500);
}

}  // namespace
}  // namespace tavrin
