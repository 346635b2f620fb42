// The vote's tolerances in lanes (a closed form for the distance tolerance, steps for the
// angle tolerance) against the matcher's tolerance tables at every distance a lane can hold,
// and the steps of made-up tables that fall by more than one at once, never reach the
// lowest levels, or end in an entry of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "match/PrepareMatcher.h"
#include "match/ScoreLanes.h"

#if defined(__SSE2__)
namespace tavrin {
namespace {

// The lanes' results for distances d0 .. d0 + 7.
template <typename Rule>
std::vector<int> EightLanes(int d0, Rule rule) {
    const __m128i d = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(d0)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    alignas(16) std::int16_t out[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(out), rule(d));
    return std::vector<int>(out, out + 8);
}

TEST(ToleranceLanes, MatchTheTablesAtEveryDistance) {
    const MatcherTables &t = GetMatcherTables();
    const AngleToleranceSteps steps = MakeAngleToleranceSteps(t.angleTolerance);
    for (int d0 = 0; d0 < 32768; d0 += 8) {
        const std::vector<int> dist = EightLanes(d0, [](__m128i d) { return DistToleranceLanes(d); });
        const std::vector<int> angle = EightLanes(d0, [&](__m128i d) { return AngleToleranceLanes(steps, d); });
        for (int l = 0; l < 8; ++l) {
            const auto d = static_cast<std::uint32_t>(d0 + l);
            ASSERT_EQ(dist[l], std::min(t.DistTol(d), 20)) << d;
            ASSERT_EQ(angle[l], t.AngleTol(d)) << d;
        }
    }
}

TEST(ToleranceLanes, StepsFollowAnyNonIncreasingTable) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> starts;  // (distance, tolerance from there on)
        int last;                                 // entry 724
    };
    const Case cases[] = {
        {"falls by two and three", {{0, 9}, {5, 7}, {40, 4}, {41, 3}}, 6},
        {"never below six", {{0, 9}, {100, 8}, {200, 6}}, 9},
        {"one level", {{0, 5}}, 3},
        {"falls at the very end", {{0, 9}, {723, 3}}, 3},
        {"every level", {{0, 9}, {1, 8}, {2, 7}, {3, 6}, {4, 5}, {5, 4}, {6, 3}}, 8},
    };
    for (const Case &c : cases) {
        std::uint8_t table[MatcherParams::kToleranceEntries];
        for (int k = 0; k < 724; ++k)
            for (const auto &[from, tol] : c.starts)
                if (k >= from) table[k] = static_cast<std::uint8_t>(tol);
        table[724] = static_cast<std::uint8_t>(c.last);
        const AngleToleranceSteps steps = MakeAngleToleranceSteps(table);
        for (int d0 = 0; d0 < 1024; d0 += 8) {
            const std::vector<int> angle = EightLanes(d0, [&](__m128i d) { return AngleToleranceLanes(steps, d); });
            for (int l = 0; l < 8; ++l) ASSERT_EQ(angle[l], table[std::min(d0 + l, 724)]) << c.name << " at " << d0 + l;
        }
    }
}

}  // namespace
}  // namespace tavrin
#endif
