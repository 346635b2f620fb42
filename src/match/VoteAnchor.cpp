#include "match/VoteAnchor.h"

#include <utility>

#include "match/MatchDistance.h"

namespace tavrin {

namespace {

constexpr int kBox = MatcherParams::kConsistencyBox;

// A-side geometry of one neighbouring A minutia, shared by all candidates of the voter.
struct VoterGeometry {
    int index;
    int distA, angleA, tolD, tolA, ddA;
};

// The voting candidates of one A minutia (primary score 10 or more) with their B minutiae.
struct VotingCandidates {
    int count;
    int partner[MatcherParams::kMaxCandidates];
    int x[MatcherParams::kMaxCandidates];
    int y[MatcherParams::kMaxCandidates];
    int direction[MatcherParams::kMaxCandidates];
};

}  // namespace

AnchorPair VoteAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable) {
    VotingCandidates voting[MatcherParams::kMaxMinutiae];
    for (int i = 0; i < nA; ++i) {
        VotingCandidates &vc = voting[i];
        vc.count = 0;
        for (int k = 0; k < pairTable[i].count; ++k) {
            PairCandidate &c = pairTable[i].candidates[k];
            c.secondary = 0;
            if (c.primary < MatcherParams::kLocalScoreFloor) continue;
            const MatchMinutia &b = tableB[c.partner];
            vc.partner[vc.count] = c.partner;
            vc.x[vc.count] = b.x;
            vc.y[vc.count] = b.y;
            vc.direction[vc.count] = b.direction;
            ++vc.count;
        }
    }

    AnchorPair anchor;
    int bestSupport = 0;
    VoterGeometry voters[MatcherParams::kMaxMinutiae];
    for (int i = 0; i < nA; ++i) {
        PairEntry &entry = pairTable[i];
        if (entry.count == 0) continue;
        const MatchMinutia &ai = tableA[i];
        int nv = 0;
        for (int i2 = 0; i2 < nA; ++i2) {
            // A minutia whose candidates all score below 10 contributes nothing.
            if (i2 == i || voting[i2].count == 0) continue;
            const MatchMinutia &a2 = tableA[i2];
            const int dx = ai.x - a2.x, dy = ai.y - a2.y;
            if (AbsInt(dx) > kBox || AbsInt(dy) > kBox) continue;
            const PolarVector pa = RelativePolar(tables, dx, dy, ai.direction);
            const int dt = tables.DistTol(static_cast<std::uint32_t>(pa.distance));
            voters[nv++] = {i2, pa.distance, pa.angle, dt < 20 ? dt : 20,
                            tables.AngleTol(static_cast<std::uint32_t>(pa.distance)), Fold(ai.direction - a2.direction)};
        }
        for (int k = 0; k < entry.count; ++k) {
            PairCandidate &cand = entry.candidates[k];
            if (cand.primary < MatcherParams::kLocalScoreFloor) continue;
            const int j = cand.partner;
            const MatchMinutia &bj = tableB[j];
            int support = 0;
            for (int v = 0; v < nv; ++v) {
                const VoterGeometry &g = voters[v];
                const VotingCandidates &vc = voting[g.index];
                int best = 0;
                for (int k2 = 0; k2 < vc.count; ++k2) {
                    if (vc.partner[k2] == j) continue;
                    const int e = AbsInt(Fold(g.ddA - Fold(bj.direction - vc.direction[k2])));
                    if (e >= 9) continue;
                    const PolarVector pb = RelativePolar(tables, bj.x - vc.x[k2], bj.y - vc.y[k2], bj.direction);
                    const int da = AbsInt(Fold(g.angleA - pb.angle));
                    if (da > g.tolA) continue;
                    const int dd = AbsInt(g.distA - pb.distance);
                    if (dd > g.tolD) continue;
                    const int s = tables.distDiffScore[dd] + tables.angleDiffScore[da] + tables.angleDiffScore[e];
                    if (s > best) best = s;
                }
                if (best >= 1) support += best;
            }
            cand.secondary = support;
            if (support > bestSupport) {
                bestSupport = support;
                anchor = {true, i, k, j};
            }
        }
    }
    return anchor;
}

void SwapCandidateScores(int nA, PairEntry *pairTable) {
    for (int i = 0; i < nA; ++i)
        for (int k = 0; k < pairTable[i].count; ++k)
            std::swap(pairTable[i].candidates[k].primary, pairTable[i].candidates[k].secondary);
}

}  // namespace tavrin
