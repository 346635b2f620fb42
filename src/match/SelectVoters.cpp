#include "match/SelectVoters.h"

#include <utility>

#include "match/MatchDistance.h"

namespace tavrin {

Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const PairEntry *pairTable,
                    int a, int b) {
    constexpr int kBox = MatcherParams::kConsistencyBox;
    Voters v;
    const MatchMinutia &ma = tableA[a];
    for (int i2 = 0; i2 < nA; ++i2) {
        const PairEntry &e = pairTable[i2];
        if (i2 == a || e.count == 0) continue;
        const PairCandidate &c = e.candidates[0];
        if (c.primary < MatcherParams::kLocalScoreFloor || c.partner == b) continue;
        const int dx = ma.x - tableA[i2].x, dy = ma.y - tableA[i2].y;
        if (AbsInt(dx) >= kBox || AbsInt(dy) >= kBox) continue;
        const int d = MatchDistance(tables, dx, dy).distance;
        if (d >= kBox) continue;
        if (v.count < 4) {
            v.index[v.count] = i2;
            v.distance[v.count] = d;
            ++v.count;
            continue;
        }
        int far = 0;  // the first of equal farthest
        for (int q = 1; q < 4; ++q)
            if (v.distance[q] > v.distance[far]) far = q;
        if (d < v.distance[far]) {
            v.index[far] = i2;
            v.distance[far] = d;
        }
    }
    if (v.count > 1) {
        int near = 0;  // the first of equal nearest
        for (int q = 1; q < v.count; ++q)
            if (v.distance[q] < v.distance[near]) near = q;
        std::swap(v.index[0], v.index[near]);
        std::swap(v.distance[0], v.distance[near]);
    }
    return v;
}

Vote JudgeVoter(const MatcherTables &tables, const MatchMinutia &ai, const MatchMinutia &bj, const MatchMinutia &ai2,
                const MatchMinutia &bj2) {
    const int e = AbsInt(Fold(Fold(ai.direction - ai2.direction) - Fold(bj.direction - bj2.direction)));
    if (e >= 9) return {VoteOutcome::kFailsTolerance, 0};
    const PolarVector pa = RelativePolar(tables, ai.x - ai2.x, ai.y - ai2.y, ai.direction);
    const PolarVector pb = RelativePolar(tables, bj.x - bj2.x, bj.y - bj2.y, bj.direction);
    const int dd = AbsInt(pa.distance - pb.distance);
    const int dt = tables.DistTol(static_cast<std::uint32_t>(pa.distance));
    if (dd > (dt < 20 ? dt : 20)) return {VoteOutcome::kFailsTolerance, 0};
    const int da = AbsInt(Fold(pa.angle - pb.angle));
    if (da > tables.AngleTol(static_cast<std::uint32_t>(pa.distance))) return {VoteOutcome::kFailsTolerance, 0};
    if (da >= MatcherParams::kAngleDiffCap || dd >= MatcherParams::kDistDiffCap || e >= MatcherParams::kAngleDiffCap)
        return {VoteOutcome::kFailsCap, 0};
    return {VoteOutcome::kAgrees, tables.angleDiffScore[da] + tables.distDiffScore[dd] + tables.angleDiffScore[e]};
}

}  // namespace tavrin
