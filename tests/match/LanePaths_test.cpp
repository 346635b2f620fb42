// The vector-lane forms of the neighbour searches, the anchor vote and the voter selection
// hold only for positions in the decoded range; tables beyond it take the plain forms. A
// table shifted far down measures every vector exactly as before (only differences count,
// and rows do not enter the column index), so both forms must give the same results on the
// two copies. Also the closed forms of the score tables and the packed direction tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "match/CheckConsistency.h"
#include "match/FindCandidates.h"
#include "match/MatchDistance.h"
#include "match/SelectVoters.h"
#include "match/SlotVectors.h"
#include "match/VoteAnchor.h"

namespace tavrin {
namespace {

const MatcherTables &T() { return GetMatcherTables(); }

// A copy of a decoded side with every row moved by `shift` and the neighbourhoods rebuilt.
std::unique_ptr<MatchSide> ShiftedCopy(const test::DecodedSide &d, int shift, NeighbourVariant variant) {
    auto copy = std::make_unique<MatchSide>(*d.side);
    for (int i = 0; i < d.n(); ++i) {
        copy->table[i].y += shift;
        std::memset(copy->table[i].slots, 0xFF, sizeof copy->table[i].slots);
    }
    if (variant == NeighbourVariant::kSector) BuildSectorNeighbours(T(), copy->header, copy->table, d.index);
    else BuildNearestNeighbours(T(), copy->header, copy->table, d.index);
    return copy;
}

void ExpectSameSlots(const MatchMinutia *a, const MatchMinutia *b, int n) {
    for (int i = 0; i < n; ++i) {
        for (int s = 0; s < 8; ++s) {
            const NeighbourSlot &x = a[i].slots[s], &y = b[i].slots[s];
            ASSERT_EQ(x.index, y.index) << i << " slot " << s;
            ASSERT_EQ(x.distance, y.distance) << i << " slot " << s;
            if (x.index == kEmptyIndex) continue;
            ASSERT_EQ(x.relativeAngle, y.relativeAngle) << i << " slot " << s;
            ASSERT_EQ(x.directionDiff, y.directionDiff) << i << " slot " << s;
        }
    }
}

// Candidates, anchor vote and consistency check of A against B, as a comparison runs them.
struct Pairing {
    std::vector<PairEntry> pairs = std::vector<PairEntry>(MatcherParams::kMaxMinutiae);
    AnchorPair anchor;
};
Pairing PairUp(const MatchSide &a, const MatchSide &b, const ColumnIndex &indexB, NeighbourVariant variant) {
    Pairing p;
    std::vector<ASlotLanes> la(MatcherParams::kMaxMinutiae);
    std::vector<BSlotLanes> lb(MatcherParams::kMaxMinutiae);
    PackASlots(T(), a.table, a.header.count, la.data());
    PackBSlots(b.table, b.header.count, lb.data());
    FindCandidates(T(), a.table, a.header, b.table, b.header, p.pairs.data(), indexB, variant, la.data(), lb.data());
    p.anchor = VoteAnchor(T(), a.table, a.header.count, b.table, p.pairs.data());
    if (!p.anchor.found) return p;
    SwapCandidateScores(a.header.count, p.pairs.data());
    for (int i = 0; i < a.header.count; ++i)
        if (p.pairs[i].count > 1) p.pairs[i].count = 1;  // the top candidates pair up
    CheckConsistency(T(), a.table, a.header.count, b.table, b.header.count, p.pairs.data());
    return p;
}

// Sector shift: beyond the lane range of the sector search, the vote and the voters (511);
// nearest shift: beyond that of the nearest search as well.
TEST(LanePaths, ShiftedTablesGiveTheSameNeighboursVotesAndConsistency) {
    std::mt19937 rng(31);
    for (const NeighbourVariant variant : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        const int shift = variant == NeighbourVariant::kSector ? 1500 : 9000;
        int anchors = 0, kept = 0;
        for (int trial = 0; trial < 10; ++trial) {
            const test::DecodedPair generated = test::GeneratedPair(rng, 30 + 5 * trial, trial % 4 != 0, variant);
            const test::DecodedSide &da = generated.a, &db = generated.b;
            const auto sa = ShiftedCopy(da, shift, variant), sb = ShiftedCopy(db, shift, variant);
            ExpectSameSlots(da.table(), sa->table, da.n());
            ExpectSameSlots(db.table(), sb->table, db.n());

            const Pairing near = PairUp(*da.side, *db.side, db.index, variant);
            const Pairing far = PairUp(*sa, *sb, db.index, variant);
            ASSERT_EQ(near.anchor.found, far.anchor.found) << trial;
            if (!near.anchor.found) continue;
            ++anchors;
            EXPECT_EQ(near.anchor.aIndex, far.anchor.aIndex);
            EXPECT_EQ(near.anchor.partner, far.anchor.partner);
            for (int i = 0; i < da.n(); ++i) {
                const PairEntry &x = near.pairs[i], &y = far.pairs[i];
                ASSERT_EQ(x.count, y.count) << trial << " A " << i;
                if (x.count == 0) continue;
                ++kept;
                EXPECT_EQ(x.candidates[0].partner, y.candidates[0].partner);
                EXPECT_EQ(x.candidates[0].primary, y.candidates[0].primary);    // support from the vote
                EXPECT_EQ(x.candidates[0].secondary, y.candidates[0].secondary);  // consistency sum
                EXPECT_EQ(x.candidates[0].ownVotes, y.candidates[0].ownVotes);
            }
        }
        // The genuine pairs found anchors and kept pairs: the lanes were really compared.
        EXPECT_GE(anchors, 6);
        EXPECT_GT(kept, 40);
    }
}

// The voters from the pool (lanes, or plain on the shifted copy) and from the pair table
// agree, and each hands over the measured vector a - voter, as MatchDistance gives it.
TEST(LanePaths, VoterSelectionsAgreeAndCarryTheirVectors) {
    std::mt19937 rng(77);
    int handed = 0;
    for (int trial = 0; trial < 6; ++trial) {
        const test::FingerModel f = test::RandomFingerModel(rng);
        std::vector<Minutia> a = test::FingerMinutiae(rng, f, 40), b = test::MovedImpression(rng, f, a);
        test::SortByXDescending(a);
        test::SortByXDescending(b);
        const test::DecodedSide da = test::Decode(a, NeighbourVariant::kSector);
        const test::DecodedSide db = test::Decode(b, NeighbourVariant::kSector);
        const auto sa = ShiftedCopy(da, 1500, NeighbourVariant::kSector);
        const Pairing p = PairUp(*da.side, *db.side, db.index, NeighbourVariant::kSector);
        VoterPool pool, shiftedPool;
        CollectVoterPool(da.table(), da.n(), p.pairs.data(), pool);
        CollectVoterPool(sa->table, da.n(), p.pairs.data(), shiftedPool);
#if defined(__SSE2__)
        ASSERT_TRUE(pool.lanes);  // builds without vector instructions take the plain path for both
#endif
        ASSERT_FALSE(shiftedPool.lanes);
        for (int i = 0; i < da.n(); ++i) {
            if (p.pairs[i].count == 0) continue;
            const int j = p.pairs[i].candidates[0].partner;
            const Voters fromPool = SelectVoters(T(), da.table(), pool, i, j);
            const Voters plain = SelectVoters(T(), sa->table, shiftedPool, i, j);
            const Voters fromTable = SelectVoters(T(), da.table(), da.n(), p.pairs.data(), i, j);
            for (const Voters *other : {&plain, &fromTable}) {
                ASSERT_EQ(fromPool.count, other->count) << "A " << i;
                for (int v = 0; v < fromPool.count; ++v) {
                    EXPECT_EQ(fromPool.index[v], other->index[v]);
                    EXPECT_EQ(fromPool.distance[v], other->distance[v]);
                    EXPECT_EQ(fromPool.angle[v], other->angle[v]);
                }
            }
            for (int v = 0; v < fromPool.count; ++v) {
                const MatchMinutia &m = da.table()[i], &m2 = da.table()[fromPool.index[v]];
                const PolarVector want = MatchDistance(T(), m.x - m2.x, m.y - m2.y);
                EXPECT_EQ(fromPool.distance[v], want.distance);
                EXPECT_EQ(fromPool.angle[v], want.angle);
                ++handed;
            }
        }
    }
    EXPECT_GT(handed, 200);
}

TEST(LanePaths, ScoreRulesEqualTheScoreTables) {
    for (int d = 0; d < MatcherParams::kAngleDiffCap; ++d) EXPECT_EQ(AngleDiffScoreRule(d), T().angleDiffScore[d]) << d;
    for (int d = 0; d < MatcherParams::kDistDiffCap; ++d) EXPECT_EQ(DistDiffScoreRule(d), T().distDiffScore[d]) << d;
}

// The sixteen direction tests of the vote at once against one at a time, with unused
// places, shared partners and residues around the limit 16.
TEST(LanePaths, VoteResidueMasksEqualThePlainTests) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> direction(0, 127), base(-56, 72), partner(0, 5), count(0, 4);
    int set = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        VoteCandidateBytes vi{}, v2{};
        const int ni = count(rng), n2 = count(rng);
        const int d0 = direction(rng);
        for (int k = 0; k < ni; ++k) {
            vi.direction[k] = static_cast<std::uint8_t>((d0 + direction(rng) % 24) & 127);
            vi.partner[k] = static_cast<std::uint8_t>(partner(rng));
            vi.used[k] = 0xFF;
        }
        for (int k = 0; k < n2; ++k) {
            v2.direction[k] = static_cast<std::uint8_t>((d0 + direction(rng) % 24) & 127);
            v2.partner[k] = static_cast<std::uint8_t>(partner(rng));
            v2.used[k] = 0xFF;
        }
        const int b1 = base(rng), b2 = base(rng);
        const VoteMasks fast = ResidueMasks(b1, b2, vi, v2), plain = ResidueMasksPlain(b1, b2, vi, v2);
        ASSERT_EQ(fast.atI, plain.atI) << trial;
        ASSERT_EQ(fast.atI2, plain.atI2) << trial;
        set += fast.atI != 0;
    }
    EXPECT_GT(set, 2000);
}

// The vote queues a combination on its test at i alone: with the bases of one box pair
// (fold of the direction difference plus 8, both ways) the tests at i and at i2 agree.
TEST(LanePaths, VoteResidueTestsAgreeBothWaysOfABoxPair) {
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> direction(0, 127), partner(0, 5), count(1, 4);
    int set = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        VoteCandidateBytes vi{}, v2{};
        const int ni = count(rng), n2 = count(rng);
        const int dirI = direction(rng), dir2 = (dirI + direction(rng) % 40 - 20) & 127;
        for (int k = 0; k < ni; ++k) {
            vi.direction[k] = static_cast<std::uint8_t>(direction(rng));
            vi.partner[k] = static_cast<std::uint8_t>(partner(rng));
            vi.used[k] = 0xFF;
        }
        for (int k = 0; k < n2; ++k) {
            // Near the first place's direction moved as A turns, so that many tests pass.
            v2.direction[k] = static_cast<std::uint8_t>((vi.direction[0] + dir2 - dirI + direction(rng) % 24 - 12) & 127);
            v2.partner[k] = static_cast<std::uint8_t>(partner(rng));
            v2.used[k] = 0xFF;
        }
        const int baseAtI = Fold(dirI - dir2) + 8, baseAtI2 = Fold(dir2 - dirI) + 8;
        const VoteMasks plain = ResidueMasksPlain(baseAtI, baseAtI2, vi, v2);
        ASSERT_EQ(plain.atI, plain.atI2) << trial;
        const VoteMasks fast = ResidueMasks(baseAtI, baseAtI2, vi, v2);
        ASSERT_EQ(fast.atI, plain.atI) << trial;
        set += plain.atI != 0;
    }
    EXPECT_GT(set, 2000);
}

}  // namespace
}  // namespace tavrin
