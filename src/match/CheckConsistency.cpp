#include "match/CheckConsistency.h"

#include <cmath>
#include <utility>

#include "match/MatchDistanceLanes.h"
#include "match/ScoreLanes.h"
#include "match/SelectVoters.h"

namespace tavrin {

namespace {

// Every voter of every pair, side by side: who votes for whom, the measured A vector, and the
// minutia fields its judgement reads (for the lanes).
struct VoterList {
    static constexpr int kEntries = 4 * MatcherParams::kMaxMinutiae + 8;  // whole blocks of eight
    int count = 0;
    std::uint8_t i[kEntries], i2[kEntries];
    alignas(16) std::int16_t distance[kEntries], angle[kEntries];
    alignas(16) std::int16_t tolD[kEntries], tolA[kEntries];  // min(DistTol, 20), AngleTol of the distance
    alignas(16) std::int16_t dirI[kEntries], dirI2[kEntries];
    alignas(16) std::int16_t xJ[kEntries], yJ[kEntries], dirJ[kEntries], xJ2[kEntries], yJ2[kEntries], dirJ2[kEntries];
    alignas(16) std::int16_t score[kEntries], agrees[kEntries];
};

#if defined(__SSE2__)
// Whether every B position fits the lanes.
bool FitsLanes(const MatchMinutia *table, int n) {
    for (int k = 0; k < n; ++k)
        if (AbsInt(table[k].x) > kLaneCoordinate || AbsInt(table[k].y) > kLaneCoordinate) return false;
    return true;
}

// JudgeVoter of eight listed voters at once: the score of each (0 unless it agrees) and
// whether it agrees (1 or 0). The score tables by their closed forms.
void JudgeEight(const MatcherTables &tables, VoterList &list, int k0) {
    auto load = [k0](const std::int16_t *p) { return _mm_load_si128(reinterpret_cast<const __m128i *>(p + k0)); };
    const __m128i mask127 = _mm_set1_epi16(127);
    const __m128i dirJ = load(list.dirJ), dirI = load(list.dirI), distance = load(list.distance);
    const __m128i e = AbsLanes(FoldLanes(_mm_sub_epi16(FoldLanes(_mm_sub_epi16(dirI, load(list.dirI2))),
                                                       FoldLanes(_mm_sub_epi16(dirJ, load(list.dirJ2))))));
    const __m128i paAngle = _mm_and_si128(_mm_sub_epi16(load(list.angle), _mm_and_si128(dirI, mask127)), mask127);
    const PolarLanes pb = MatchDistanceLanes(tables, _mm_sub_epi16(load(list.xJ), load(list.xJ2)),
                                             _mm_sub_epi16(load(list.yJ), load(list.yJ2)));
    const __m128i pbAngle = _mm_and_si128(_mm_sub_epi16(pb.angle, _mm_and_si128(dirJ, mask127)), mask127);
    const __m128i dd = AbsLanes(_mm_sub_epi16(distance, pb.distance));
    const __m128i da = AbsLanes(FoldLanes(_mm_sub_epi16(paAngle, pbAngle)));
    // within: e < 9, dd <= tolD, da <= tolA; scores: da < 14, dd < 30, e < 14.
    const __m128i within = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpgt_epi16(dd, load(list.tolD)), _mm_cmpgt_epi16(da, load(list.tolA))),
        _mm_cmplt_epi16(e, _mm_set1_epi16(9)));
    const __m128i scores = _mm_and_si128(
        _mm_and_si128(_mm_cmplt_epi16(da, _mm_set1_epi16(MatcherParams::kAngleDiffCap)),
                      _mm_cmplt_epi16(dd, _mm_set1_epi16(MatcherParams::kDistDiffCap))),
        _mm_cmplt_epi16(e, _mm_set1_epi16(MatcherParams::kAngleDiffCap)));
    const __m128i ok = _mm_and_si128(within, scores);
    const __m128i score = _mm_add_epi16(_mm_add_epi16(AngleScoreLanes(da), AngleScoreLanes(e)), DistScoreLanes(dd));
    _mm_store_si128(reinterpret_cast<__m128i *>(list.score + k0), _mm_and_si128(ok, score));
    _mm_store_si128(reinterpret_cast<__m128i *>(list.agrees + k0), _mm_srli_epi16(ok, 15));
}
#endif

}  // namespace

void CheckConsistency(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      int nB, PairEntry *pairTable, bool lanes) {
    int credit[MatcherParams::kMaxMinutiae] = {};
    int votes[MatcherParams::kMaxMinutiae] = {};
    for (int i = 0; i < nA; ++i) {
        PairCandidate &c = pairTable[i].candidates[0];
        c.secondary = 0;
        c.scaledConsistency = 0;
        c.coverage = 0;
    }
    // Counts and primary scores stay as they are until the last loop: who can vote is
    // known beforehand.
    VoterPool pool;
    CollectVoterPool(tableA, nA, pairTable, pool);
    // All voters of all pairs first, then all of them judged in one run (eight at a time in
    // the lanes): the judgements are independent of each other and of the selections.
    VoterList list;
    for (int i = 0; i < nA; ++i) {
        PairEntry &e = pairTable[i];
        if (e.count == 0) continue;
        const MatchMinutia &ai = tableA[i], &bj = tableB[e.candidates[0].partner];
        const Voters voters = SelectVoterSet(tables, tableA, pool, i, e.candidates[0].partner);  // summed: any order
        for (int v = 0; v < voters.count; ++v) {
            const int k = list.count + v, i2 = voters.index[v];
            const MatchMinutia &ai2 = tableA[i2], &bj2 = tableB[pairTable[i2].candidates[0].partner];
            const int dt = tables.DistTol(static_cast<std::uint32_t>(voters.distance[v]));
            list.i[k] = static_cast<std::uint8_t>(i);
            list.i2[k] = static_cast<std::uint8_t>(i2);
            list.distance[k] = static_cast<std::int16_t>(voters.distance[v]);  // below 150
            list.angle[k] = static_cast<std::int16_t>(voters.angle[v]);
            list.tolD[k] = static_cast<std::int16_t>(dt < 20 ? dt : 20);
            list.tolA[k] = static_cast<std::int16_t>(tables.AngleTol(static_cast<std::uint32_t>(voters.distance[v])));
            list.dirI[k] = ai.direction;
            list.dirI2[k] = ai2.direction;
            list.xJ[k] = static_cast<std::int16_t>(bj.x);
            list.yJ[k] = static_cast<std::int16_t>(bj.y);
            list.dirJ[k] = bj.direction;
            list.xJ2[k] = static_cast<std::int16_t>(bj2.x);
            list.yJ2[k] = static_cast<std::int16_t>(bj2.y);
            list.dirJ2[k] = bj2.direction;
        }
        list.count += voters.count;
        e.candidates[0].ownVotes = 0;
    }
#if defined(__SSE2__)
    if (lanes && FitsLanes(tableB, nB)) {
        // The unused places of the last block judge zero vectors, never read.
        for (int k = list.count; k < ((list.count + 7) & ~7); ++k) {
            list.distance[k] = list.angle[k] = list.tolD[k] = list.tolA[k] = 0;
            list.dirI[k] = list.dirI2[k] = list.xJ[k] = list.yJ[k] = list.dirJ[k] = list.xJ2[k] = list.yJ2[k] =
                list.dirJ2[k] = 0;
        }
        for (int k0 = 0; k0 < list.count; k0 += 8) JudgeEight(tables, list, k0);
    } else
#endif
    {
        (void)nB;
        (void)lanes;
        for (int k = 0; k < list.count; ++k) {
            const int i = list.i[k], i2 = list.i2[k];
            const Vote vote = JudgeVoter(tables, {list.distance[k], list.angle[k]}, tableA[i],
                                         tableB[pairTable[i].candidates[0].partner], tableA[i2],
                                         tableB[pairTable[i2].candidates[0].partner]);
            list.score[k] = static_cast<std::int16_t>(vote.score);  // 0 unless it agrees
            list.agrees[k] = vote.outcome == VoteOutcome::kAgrees;
        }
    }
    for (int k = 0; k < list.count; ++k) {
        PairCandidate &c = pairTable[list.i[k]].candidates[0];
        c.secondary += list.score[k];
        c.ownVotes += list.agrees[k];
        credit[list.i2[k]] += list.score[k];
        votes[list.i2[k]] += list.agrees[k];
    }
    for (int i = 0; i < nA; ++i) {
        PairEntry &e = pairTable[i];
        if (e.count == 0) continue;
        PairCandidate &c = e.candidates[0];
        const int a = credit[i] > c.secondary ? credit[i] : c.secondary;
        const int n = votes[i] > c.ownVotes ? votes[i] : c.ownVotes;
        // Scaled consistency in double arithmetic, in this order.
        const int q = static_cast<int>(std::trunc(static_cast<double>(a) * 3.33 * 0.25 + 0.5));
        if (n >= 3 && a >= MatcherParams::kConsistencyFloor && q >= MatcherParams::kQualityFloor &&
            25 * n >= MatcherParams::kCoverageFloor) {
            c.secondary = a;
            c.scaledConsistency = q < 100 ? q : 100;
            c.coverage = 25 * n < 100 ? 25 * n : 100;
        } else {
            e.count = 0;
        }
    }
}

void SwapPairScores(int nA, PairEntry *pairTable) {
    for (int i = 0; i < nA; ++i)
        if (pairTable[i].count > 0) std::swap(pairTable[i].candidates[0].primary, pairTable[i].candidates[0].secondary);
}

}  // namespace tavrin
