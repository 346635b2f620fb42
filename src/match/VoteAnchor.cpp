#include "match/VoteAnchor.h"

#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "match/MatchDistance.h"

namespace tavrin {

namespace {

constexpr int kBox = MatcherParams::kConsistencyBox;
constexpr int kMaxVotingCandidates = MatcherParams::kMaxMinutiae * MatcherParams::kMaxCandidates;
constexpr int kBlock = 16;

// A-side geometry of one neighbouring A minutia, shared by all candidates of the voter.
struct VoterGeometry {
    int distA, angleA, tolD, tolA;
};

// The voting candidates (primary score 10 or more) of every A minutia, with their B
// minutiae, in four fixed places per A minutia so that they are copied as whole rows.
constexpr int kPlaces = MatcherParams::kMaxCandidates;
struct VotingCandidates {
    int count[MatcherParams::kMaxMinutiae];
    std::uint8_t partner[MatcherParams::kMaxMinutiae][kPlaces];
    std::uint8_t direction[MatcherParams::kMaxMinutiae][kPlaces];
    std::int32_t x[MatcherParams::kMaxMinutiae][kPlaces];
    std::int32_t y[MatcherParams::kMaxMinutiae][kPlaces];
    int voters[MatcherParams::kMaxMinutiae];  // the A minutiae with voting candidates
    int voterCount;
};

// The voting candidates of the voters around one A minutia, in voter order. The direction
// test of an item against a candidate partner j is a residue test (see e below):
// e = |fold(ddA - fold(dir_j - dir_j'))| is the circular distance of ddA + dir_j' - dir_j,
// so e <= 8 exactly when (ddA + dir_j' + 8 - dir_j) mod 128 <= 16, and then
// e = |that residue - 8|.
struct VoteItems {
    int count;
    alignas(16) std::uint8_t residueBase[kMaxVotingCandidates + kBlock];  // ddA + dir_j' + 8, mod 128
    alignas(16) std::uint8_t partner[kMaxVotingCandidates + kBlock];
    std::uint8_t voter[kMaxVotingCandidates + kPlaces];  // position in the geometry list
    std::int32_t x[kMaxVotingCandidates + kPlaces];
    std::int32_t y[kMaxVotingCandidates + kPlaces];
};

// Bits of the items base .. base + 15 that pass the direction test against a partner of
// direction dirJ and whose partner differs from j.
inline unsigned DirectionBits(const VoteItems &items, int base, int dirJ, int j) {
#if defined(__SSE2__)
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i *>(items.residueBase + base));
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i *>(items.partner + base));
    const __m128i residue = _mm_and_si128(_mm_sub_epi8(w, _mm_set1_epi8(static_cast<char>(dirJ))), _mm_set1_epi8(127));
    const __m128i fails = _mm_or_si128(_mm_subs_epu8(residue, _mm_set1_epi8(16)),
                                       _mm_cmpeq_epi8(p, _mm_set1_epi8(static_cast<char>(j))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(fails, _mm_setzero_si128())));
#else
    unsigned bits = 0;
    for (int k = 0; k < kBlock; ++k)
        if (((items.residueBase[base + k] - dirJ) & 127) <= 16 && items.partner[base + k] != j) bits |= 1u << k;
    return bits;
#endif
}

}  // namespace

AnchorPair VoteAnchor(const MatcherTables &tables, const MatchMinutia *tableA, int nA, const MatchMinutia *tableB,
                      PairEntry *pairTable) {
    VotingCandidates voting;
    voting.voterCount = 0;
    for (int i = 0; i < nA; ++i) {
        int n = 0;
        for (int k = 0; k < pairTable[i].count; ++k) {
            PairCandidate &c = pairTable[i].candidates[k];
            c.secondary = 0;
            if (c.primary < MatcherParams::kLocalScoreFloor) continue;
            const MatchMinutia &b = tableB[c.partner];
            voting.partner[i][n] = c.partner;
            voting.x[i][n] = b.x;
            voting.y[i][n] = b.y;
            voting.direction[i][n] = b.direction;
            ++n;
        }
        for (int q = n; q < kPlaces; ++q) {  // unused places are copied along, never read
            voting.partner[i][q] = voting.direction[i][q] = 0;
            voting.x[i][q] = voting.y[i][q] = 0;
        }
        voting.count[i] = n;
        // A minutia whose candidates all score below 10 contributes nothing.
        if (n > 0) voting.voters[voting.voterCount++] = i;
    }

    AnchorPair anchor;
    int bestSupport = 0;
    VoterGeometry geometry[MatcherParams::kMaxMinutiae];
    VoteItems items;
    for (int i = 0; i < nA; ++i) {
        // Only candidates with a local score of 10 or more are voted on: those are exactly
        // the voting candidates of i.
        if (voting.count[i] == 0) continue;
        PairEntry &entry = pairTable[i];
        const MatchMinutia &ai = tableA[i];
        int nv = 0;
        int m = 0;
        for (int q = 0; q < voting.voterCount; ++q) {
            const int i2 = voting.voters[q];
            if (i2 == i) continue;
            const MatchMinutia &a2 = tableA[i2];
            const int dx = ai.x - a2.x, dy = ai.y - a2.y;
            if (AbsInt(dx) > kBox || AbsInt(dy) > kBox) continue;
            const PolarVector pa = RelativePolar(tables, dx, dy, ai.direction);
            const int dt = tables.DistTol(static_cast<std::uint32_t>(pa.distance));
            geometry[nv] = {pa.distance, pa.angle, dt < 20 ? dt : 20,
                            tables.AngleTol(static_cast<std::uint32_t>(pa.distance))};
            const int ddA = Fold(ai.direction - a2.direction);
            const int base = (ddA + 8) & 127;
            for (int q = 0; q < kPlaces; ++q)
                items.residueBase[m + q] = static_cast<std::uint8_t>((base + voting.direction[i2][q]) & 127);
            std::memcpy(&items.partner[m], voting.partner[i2], kPlaces);
            std::memset(&items.voter[m], nv, kPlaces);
            std::memcpy(&items.x[m], voting.x[i2], sizeof voting.x[i2]);
            std::memcpy(&items.y[m], voting.y[i2], sizeof voting.y[i2]);
            m += voting.count[i2];
            ++nv;
        }
        items.count = m;
        // The last block reads past the items: give those bytes defined values (masked anyway).
        std::memset(items.residueBase + m, 0, kBlock);
        std::memset(items.partner + m, 0, kBlock);
        for (int k = 0; k < entry.count; ++k) {
            PairCandidate &cand = entry.candidates[k];
            if (cand.primary < MatcherParams::kLocalScoreFloor) continue;
            const int j = cand.partner;
            const MatchMinutia &bj = tableB[j];
            // Per voter the best agreeing candidate counts; the items of one voter are
            // consecutive, so the best is carried until the voter changes.
            int support = 0, currentVoter = -1, currentBest = 0;
            for (int base = 0; base < items.count; base += kBlock) {
                unsigned bits = DirectionBits(items, base, bj.direction, j);
                if (items.count - base < kBlock) bits &= (1u << (items.count - base)) - 1;
                for (; bits != 0; bits &= bits - 1) {
                    const int it = base + std::countr_zero(bits);
                    const int e = AbsInt(((items.residueBase[it] - bj.direction) & 127) - 8);
                    const VoterGeometry &g = geometry[items.voter[it]];
                    const PolarVector pb = RelativePolar(tables, bj.x - items.x[it], bj.y - items.y[it], bj.direction);
                    const int da = AbsInt(Fold(g.angleA - pb.angle));
                    if (da > g.tolA) continue;
                    const int dd = AbsInt(g.distA - pb.distance);
                    if (dd > g.tolD) continue;
                    const int s = tables.distDiffScore[dd] + tables.angleDiffScore[da] + tables.angleDiffScore[e];
                    if (items.voter[it] != currentVoter) {
                        support += currentBest;
                        currentVoter = items.voter[it];
                        currentBest = 0;
                    }
                    if (s > currentBest) currentBest = s;
                }
            }
            support += currentBest;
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
