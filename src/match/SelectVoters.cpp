#include "match/SelectVoters.h"

#include <utility>

#include "match/MatchDistance.h"

namespace tavrin {

namespace {

// Keeps the four nearest: appended while fewer than four, then a strictly nearer one
// replaces the first of the equal farthest.
inline void Offer(Voters &v, int i2, int d) {
    if (v.count < 4) {
        v.index[v.count] = i2;
        v.distance[v.count] = d;
        ++v.count;
        return;
    }
    int far = 0;  // the first of equal farthest
    for (int q = 1; q < 4; ++q)
        if (v.distance[q] > v.distance[far]) far = q;
    if (d < v.distance[far]) {
        v.index[far] = i2;
        v.distance[far] = d;
    }
}

// Whether i2 is inside the box around a and closer than 150, with its distance.
inline bool InBox(const MatcherTables &tables, const MatchMinutia &ma, const MatchMinutia &m2, int &d) {
    constexpr int kBox = MatcherParams::kConsistencyBox;
    const int dx = ma.x - m2.x, dy = ma.y - m2.y;
    if (AbsInt(dx) >= kBox || AbsInt(dy) >= kBox) return false;
    d = MatchDistance(tables, dx, dy).distance;
    return d < kBox;
}

inline void NearestFirst(Voters &v) {
    if (v.count > 1) {
        int near = 0;  // the first of equal nearest
        for (int q = 1; q < v.count; ++q)
            if (v.distance[q] < v.distance[near]) near = q;
        std::swap(v.index[0], v.index[near]);
        std::swap(v.distance[0], v.distance[near]);
    }
}

}  // namespace

Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const PairEntry *pairTable,
                    int a, int b) {
    Voters v;
    const MatchMinutia &ma = tableA[a];
    for (int i2 = 0; i2 < nA; ++i2) {
        const PairEntry &e = pairTable[i2];
        if (i2 == a || e.count == 0) continue;
        const PairCandidate &c = e.candidates[0];
        if (c.primary < MatcherParams::kLocalScoreFloor || c.partner == b) continue;
        int d;
        if (InBox(tables, ma, tableA[i2], d)) Offer(v, i2, d);
    }
    NearestFirst(v);
    return v;
}

int EligibleVoters(int nA, const PairEntry *pairTable, std::uint8_t *eligible) {
    int n = 0;
    for (int i2 = 0; i2 < nA; ++i2)
        if (pairTable[i2].count != 0 && pairTable[i2].candidates[0].primary >= MatcherParams::kLocalScoreFloor)
            eligible[n++] = static_cast<std::uint8_t>(i2);
    return n;
}

Voters SelectVoters(const MatcherTables &tables, const MatchMinutia *tableA, const std::uint8_t *eligible,
                    int eligibleCount, const PairEntry *pairTable, int a, int b) {
    Voters v;
    const MatchMinutia &ma = tableA[a];
    for (int q = 0; q < eligibleCount; ++q) {
        const int i2 = eligible[q];
        if (i2 == a || pairTable[i2].candidates[0].partner == b) continue;
        int d;
        if (InBox(tables, ma, tableA[i2], d)) Offer(v, i2, d);
    }
    NearestFirst(v);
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
