/*
 * Lets pairs near (a, b) vote on whether it may become a pair. A return of 0 refuses it and leaves
 * the candidate unwritten; otherwise the support fields are set here, and PropagatePairs stores
 * the returned sum as primary and adds partner and count.
 */
#include "match/ScorePropagatedPair.h"

#include "match/SelectVoters.h"

namespace tavrin {

namespace {
constexpr int kNearestVoterLimit = 50;
}

int ScorePropagatedPair(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                        PairEntry *pairTable, int a, int b) {
    const Voters voters = SelectVoters(tables, tableA, nA, pairTable, a, b);
    if (voters.count == 0 || voters.distance[0] > kNearestVoterLimit) return 0;
    int sum = 0, count = 0;
    for (int v = 0; v < voters.count; ++v) {
        const int i2 = voters.index[v];
        const Vote vote = JudgeVoter(tables, {voters.distance[v], voters.angle[v]}, tableA[a], tableB[b], tableA[i2],
                                     tableB[pairTable[i2].candidates[0].partner]);
        if (vote.outcome == VoteOutcome::kFailsTolerance && v == 0) return 0;  // the nearest voter must agree
        // Later voters that do not agree are skipped without ending the vote.
        if (vote.outcome != VoteOutcome::kAgrees) continue;
        sum += vote.score;
        ++count;
    }
    if (count < 3) return 0;
    // Three agreeing voters with a sum of 60 give q = 50 and p = 75; a sum of 23 gives q = 19 and
    // fails.
    const int q = (sum * 333 / 4 + 50) / 100;
    const int p = (count * 10000 / 4 + 50) / 100;
    if (q < MatcherParams::kQualityFloor || p < MatcherParams::kCoverageFloor) return 0;
    PairCandidate &c = pairTable[a].candidates[0];
    c.ownVotes = count;
    c.secondary = sum;
    c.scaledConsistency = q < 100 ? q : 100;
    c.coverage = p < 100 ? p : 100;
    return sum;
}

}  // namespace tavrin
