// The voters of a pair (a, b): the up to four nearest other paired A minutiae with a primary
// score of 10 or more and a partner other than b, inside the 150-pixel box and closer than
// 150; the nearest of them first.
#pragma once

#include "match/MatchDistance.h"
#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

struct Voters {
    int count = 0;
    int index[4];
    int distance[4];  // MatchDistance of a - voter
    int angle[4];     // its direction 0..128, as MatchDistance
};

Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const PairEntry *pairTable,
                    int a, int b);

// The A minutiae that can vote at all (paired, primary score 10 or more), in order, with
// their positions and partners side by side, and the same selection from that pool: for a
// pass over all pairs while the table stays unchanged.
struct VoterPool {
    static constexpr int kLanes = MatcherParams::kMaxMinutiae + 8;  // whole blocks of eight
    int count = 0;
    bool lanes = false;  // every position fits the 16-bit lanes below
    std::uint8_t index[MatcherParams::kMaxMinutiae];
    std::uint8_t partner[MatcherParams::kMaxMinutiae];
    std::int32_t x[MatcherParams::kMaxMinutiae];
    std::int32_t y[MatcherParams::kMaxMinutiae];
    // The same in 16-bit lanes, padded with positions outside every box.
    alignas(16) std::int16_t laneIndex[kLanes];
    alignas(16) std::int16_t lanePartner[kLanes];
    alignas(16) std::int16_t laneX[kLanes];
    alignas(16) std::int16_t laneY[kLanes];
};
void CollectVoterPool(const MatchMinutia *tableA, int nA, const PairEntry *pairTable, VoterPool &pool);
Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, const VoterPool &pool, int a, int b);
// The same voters in an order of their own (lane order), for a pass that only sums over them:
// the nearest four taken at once, and the voters chosen one by one as above only when more
// than four lie within the distance of the fourth nearest.
Voters SelectVoterSet(const MatcherTables &tables, const MatchMinutia *tableA, const VoterPool &pool, int a, int b);

// The agreement test of a voter i2 (partner j2) with the pair (i, j): direction difference
// e < 9, distance and angle within the tolerances at the A distance, and under the caps.
enum class VoteOutcome { kAgrees, kFailsTolerance, kFailsCap };
struct Vote {
    VoteOutcome outcome;
    int score;  // AngleDiffScore[angle diff] + DistDiffScore[distance diff] + AngleDiffScore[e]
};
Vote JudgeVoter(const MatcherTables &tables, const MatchMinutia &ai, const MatchMinutia &bj, const MatchMinutia &ai2,
                const MatchMinutia &bj2);
// The same with the A vector i - i2 already measured (distance and direction by MatchDistance),
// as SelectVoters hands it over.
Vote JudgeVoter(const MatcherTables &tables, PolarVector fromI2, const MatchMinutia &ai, const MatchMinutia &bj,
                const MatchMinutia &ai2, const MatchMinutia &bj2);

}  // namespace tavrin
