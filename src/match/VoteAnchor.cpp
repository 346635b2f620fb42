#include "match/VoteAnchor.h"

#include <utility>

#include "match/MatchDistance.h"

namespace tavrin {

namespace {

constexpr int kBox = MatcherParams::kConsistencyBox;
constexpr int kPlaces = MatcherParams::kMaxCandidates;

// The voting candidates (local score 10 or more) of one A minutia.
struct VotingCandidates {
    int count;
    std::uint8_t place[kPlaces];    // position in the pair entry
    std::uint8_t partner[kPlaces];  // B minutia
    std::uint8_t direction[kPlaces];
    int support[kPlaces];
};

}  // namespace

// A vote runs between a candidate (i, j) and a candidate (i2, j2) of another A minutia in
// the box around i, and each also runs the other way; both use the same two vectors (A
// between i and i2, B between j and j2) and the same distance test, so every pair of A
// minutiae is visited once and every vector measured once for both directions. Per voter
// the best agreeing candidate counts: the support of a candidate is the sum over the A
// minutiae around it of the best score among their candidates (integer maxima and sums, so
// the order of the visits does not matter).
AnchorPair VoteAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable) {
    VotingCandidates voting[MatcherParams::kMaxMinutiae];
    int voters[MatcherParams::kMaxMinutiae];  // the A minutiae with voting candidates
    int voterCount = 0;
    for (int i = 0; i < nA; ++i) {
        VotingCandidates &v = voting[i];
        v.count = 0;
        for (int k = 0; k < pairTable[i].count; ++k) {
            PairCandidate &c = pairTable[i].candidates[k];
            c.secondary = 0;
            if (c.primary < MatcherParams::kLocalScoreFloor) continue;
            v.place[v.count] = static_cast<std::uint8_t>(k);
            v.partner[v.count] = c.partner;
            v.direction[v.count] = tableB[c.partner].direction;
            v.support[v.count] = 0;
            ++v.count;
        }
        // A minutia whose candidates all score below 10 contributes nothing.
        if (v.count > 0) voters[voterCount++] = i;
    }

    for (int qa = 0; qa < voterCount; ++qa) {
        const int i = voters[qa];
        const MatchMinutia &ai = tableA[i];
        VotingCandidates &vi = voting[i];
        for (int qb = qa + 1; qb < voterCount; ++qb) {
            const int i2 = voters[qb];
            const MatchMinutia &a2 = tableA[i2];
            const int dx = ai.x - a2.x, dy = ai.y - a2.y;
            if (AbsInt(dx) > kBox || AbsInt(dy) > kBox) continue;
            VotingCandidates &v2 = voting[i2];
            PolarVector fromI2, fromI;  // i - i2 and i2 - i
            MatchDistanceBothWays(tables, dx, dy, fromI2, fromI);
            const int distA = fromI2.distance;
            const int angleAtI = (fromI2.angle - (ai.direction & 127)) & 127;
            const int angleAtI2 = (fromI.angle - (a2.direction & 127)) & 127;
            const int dt = tables.DistTol(static_cast<std::uint32_t>(distA));
            const int tolD = dt < 20 ? dt : 20;
            const int tolA = tables.AngleTol(static_cast<std::uint32_t>(distA));
            // e = |fold(ddA - fold(dir_j - dir_j2))| is the circular distance of
            // ddA + dir_j2 - dir_j: e <= 8 exactly when (ddA + dir_j2 + 8 - dir_j) mod 128 <= 16,
            // and then e = |that residue - 8|.
            const int baseAtI = Fold(ai.direction - a2.direction) + 8;
            const int baseAtI2 = Fold(a2.direction - ai.direction) + 8;
            int bestAtI[kPlaces] = {}, bestAtI2[kPlaces] = {};
            for (int k = 0; k < vi.count; ++k) {
                const int j = vi.partner[k];
                const MatchMinutia &bj = tableB[j];
                for (int k2 = 0; k2 < v2.count; ++k2) {
                    const int j2 = v2.partner[k2];
                    if (j2 == j) continue;
                    const int residueAtI = (baseAtI + v2.direction[k2] - vi.direction[k]) & 127;
                    const int residueAtI2 = (baseAtI2 + vi.direction[k] - v2.direction[k2]) & 127;
                    if (residueAtI > 16 && residueAtI2 > 16) continue;
                    const MatchMinutia &b2 = tableB[j2];
                    PolarVector fromJ2, fromJ;  // j - j2 and j2 - j
                    MatchDistanceBothWays(tables, bj.x - b2.x, bj.y - b2.y, fromJ2, fromJ);
                    const int dd = AbsInt(distA - fromJ2.distance);
                    if (dd > tolD) continue;
                    if (residueAtI <= 16) {
                        const int da = AbsInt(Fold(angleAtI - ((fromJ2.angle - (bj.direction & 127)) & 127)));
                        if (da <= tolA) {
                            const int sc = tables.distDiffScore[dd] + tables.angleDiffScore[da] +
                                           tables.angleDiffScore[AbsInt(residueAtI - 8)];
                            if (sc > bestAtI[k]) bestAtI[k] = sc;
                        }
                    }
                    if (residueAtI2 <= 16) {
                        const int da = AbsInt(Fold(angleAtI2 - ((fromJ.angle - (b2.direction & 127)) & 127)));
                        if (da <= tolA) {
                            const int sc = tables.distDiffScore[dd] + tables.angleDiffScore[da] +
                                           tables.angleDiffScore[AbsInt(residueAtI2 - 8)];
                            if (sc > bestAtI2[k2]) bestAtI2[k2] = sc;
                        }
                    }
                }
            }
            for (int k = 0; k < vi.count; ++k) vi.support[k] += bestAtI[k];
            for (int k2 = 0; k2 < v2.count; ++k2) v2.support[k2] += bestAtI2[k2];
        }
    }

    // The anchor is the first candidate, in (A position, candidate) order, of largest support.
    AnchorPair anchor;
    int bestSupport = 0;
    for (int i = 0; i < nA; ++i) {
        const VotingCandidates &v = voting[i];
        for (int q = 0; q < v.count; ++q) {
            PairCandidate &cand = pairTable[i].candidates[v.place[q]];
            cand.secondary = v.support[q];
            if (v.support[q] > bestSupport) {
                bestSupport = v.support[q];
                anchor = {true, i, v.place[q], v.partner[q]};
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
