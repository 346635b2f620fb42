#include "match/CheckConsistency.h"

#include <cmath>
#include <utility>

#include "match/SelectVoters.h"

namespace tavrin {

void CheckConsistency(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable) {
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
    for (int i = 0; i < nA; ++i) {
        PairEntry &e = pairTable[i];
        if (e.count == 0) continue;
        PairCandidate &c = e.candidates[0];
        const int j = c.partner;
        const Voters voters = SelectVoterSet(tables, tableA, pool, i, j);  // summed: any order
        int sum = 0, count = 0;
        for (int v = 0; v < voters.count; ++v) {
            const int i2 = voters.index[v];
            const Vote vote = JudgeVoter(tables, {voters.distance[v], voters.angle[v]}, tableA[i], tableB[j], tableA[i2],
                                         tableB[pairTable[i2].candidates[0].partner]);
            if (vote.outcome != VoteOutcome::kAgrees) continue;
            sum += vote.score;
            ++count;
            credit[i2] += vote.score;
            ++votes[i2];
        }
        c.ownVotes = count;
        c.secondary = sum;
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
