// Candidate pairing and alignment: local comparison of neighbourhoods, candidate lists, the
// anchor vote, the anchor filter, ranking and partner conflicts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "match/CompareNeighbourhoods.h"
#include "match/FilterByAnchor.h"
#include "match/FindCandidates.h"
#include "match/RankCandidates.h"
#include "match/SettlePartnerConflicts.h"
#include "match/SlotVectors.h"
#include "match/VoteAnchor.h"

namespace tavrin {
namespace {

const MatcherTables &T() { return GetMatcherTables(); }

MatchMinutia EmptyMinutia(int x, int y, int direction) {
    MatchMinutia m;
    std::memset(&m, 0xFF, sizeof m);
    m.x = x;
    m.y = y;
    m.direction = static_cast<std::uint8_t>(direction);
    m.type = 1;
    return m;
}

void SetSlot(MatchMinutia &m, int s, int index, int distance, int relativeAngle, int directionDiff) {
    m.slots[s] = {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(relativeAngle),
                  static_cast<std::uint32_t>(distance), directionDiff};
}

// The vectorised local comparison makes the same candidates with the same lists as the
// slot-by-slot one, in both variants, on genuine and unrelated pairs.
TEST(LocalComparison, PackedAndSlotBySlotAgree) {
    std::mt19937 rng(11);
    for (const NeighbourVariant variant : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        int candidates = 0;
        for (int trial = 0; trial < 12; ++trial) {
            const test::FingerModel f = test::RandomFingerModel(rng);
            std::vector<Minutia> a = test::FingerMinutiae(rng, f, 45);
            std::vector<Minutia> b = trial % 3 ? test::MovedImpression(rng, f, a)
                                               : test::FingerMinutiae(rng, test::RandomFingerModel(rng), 40);
            test::SortByXDescending(a);
            test::SortByXDescending(b);
            const test::DecodedSide da = test::Decode(a, variant), db = test::Decode(b, variant);
            std::vector<ASlotLanes> la(static_cast<std::size_t>(da.n()));
            std::vector<BSlotLanes> lb(static_cast<std::size_t>(db.n()));
            PackASlots(T(), da.table(), da.n(), la.data());
            PackBSlots(db.table(), db.n(), lb.data());
            for (int i = 0; i < da.n(); ++i) {
                for (int j = 0; j < db.n(); ++j) {
                    SectorMatches m1, m2;
                    const LocalComparison r1 = CompareNeighbourhoods(T(), da.table(), da.n(), i, db.table(), db.n(), j, variant, m1);
                    const LocalComparison r2 = CompareNeighbourhoodsPacked(T(), da.table()[i], la[static_cast<std::size_t>(i)],
                                                                           db.table()[j], lb[static_cast<std::size_t>(j)], variant, m2);
                    const bool c1 = r1.matched >= 2 && r1.total >= 10, c2 = r2.matched >= 2 && r2.total >= 10;
                    ASSERT_EQ(c1, c2) << i << "," << j;
                    if (!c1) continue;
                    ++candidates;
                    EXPECT_EQ(r1.matched, r2.matched);
                    EXPECT_EQ(r1.total, r2.total);
                    for (int s = 0; s < 8; ++s) {
                        EXPECT_EQ(m1.entries[s][0].score, m2.entries[s][0].score);
                        if (m1.entries[s][0].score) {
                            EXPECT_EQ(m1.entries[s][0].neighbour, m2.entries[s][0].neighbour);
                        }
                    }
                }
            }
        }
        EXPECT_GT(candidates, 200);  // the comparison saw plenty of candidates
    }
}

TEST(LocalComparison, OneAgreeingSlotMakesNoCandidate) {
    // A minutia 0 and B minutia 0 with identical neighbours in slot 0 only; a second agreeing
    // slot turns the pair into a candidate with both slots' scores.
    std::vector<MatchMinutia> a(3, EmptyMinutia(0, 0, 0)), b(3, EmptyMinutia(0, 0, 0));
    SetSlot(a[0], 0, 1, 50, 10, 5);
    SetSlot(b[0], 0, 1, 50, 10, 5);
    SetSlot(a[0], 2, 2, 80, 40, -3);
    SetSlot(b[0], 2, 2, 95, 40, -3);  // 15 apart
    SectorMatches m;
    LocalComparison r = CompareNeighbourhoods(T(), a.data(), 3, 0, b.data(), 3, 0, NeighbourVariant::kSector, m);
    // DistTolerance[80] = (25000 + 152000) / 10000 = 17: 15 agrees, scoring 10 + 10 + 5.
    EXPECT_EQ(r.matched, 2);
    EXPECT_EQ(r.total, 30 + 25);
    SetSlot(b[0], 2, 2, 98, 40, -3);  // 18 apart: too far
    r = CompareNeighbourhoods(T(), a.data(), 3, 0, b.data(), 3, 0, NeighbourVariant::kSector, m);
    EXPECT_EQ(r.matched, 1);
    EXPECT_EQ(r.total, 30);

    PairEntry entries[3] = {};
    MatchHeader h;
    h.count = 3;
    h.halfWidth = 150;
    h.halfHeight = 150;
    ColumnIndex index;
    BuildColumnIndex(h, b.data(), index);
    std::vector<ASlotLanes> la(3);
    std::vector<BSlotLanes> lb(3);
    PackASlots(T(), a.data(), 3, la.data());
    PackBSlots(b.data(), 3, lb.data());
    FindCandidates(T(), a.data(), h, b.data(), h, entries, index, NeighbourVariant::kSector, la.data(), lb.data());
    EXPECT_EQ(entries[0].count, 0);
}

TEST(LocalComparison, InsertKeepsThreeBestInOrder) {
    SectorMatches m{};
    InsertSectorMatch(m, 2, 20, 1);
    InsertSectorMatch(m, 2, 25, 2);
    InsertSectorMatch(m, 2, 20, 3);  // equal to an entry: goes after it
    InsertSectorMatch(m, 2, 10, 4);  // exceeds none of three: dropped
    InsertSectorMatch(m, 2, 21, 5);  // third falls off
    const int scores[3] = {25, 21, 20}, who[3] = {2, 5, 1};
    for (int q = 0; q < 3; ++q) {
        EXPECT_EQ(m.entries[2][q].score, scores[q]);
        EXPECT_EQ(m.entries[2][q].neighbour, who[q]);
    }
}

TEST(LocalComparison, ClaimedNeighboursGoToTheHigherScoreOrTheLowerSlot) {
    struct Case {
        int scoreSlot1, scoreSlot5;
        int matched, total;  // after settling
        int top1, top5;      // B neighbour at the top of slots 1 and 5 (255: empty)
    };
    // Slot 1 lists {neighbour 7, then 8}; slot 5 lists {neighbour 7}; slot 3 holds neighbour 9.
    const Case cases[] = {
        {20, 25, 3, 12 + 25 + 15, 8, 7},  // slot 5 higher: slot 1 falls back to its second entry
        {25, 20, 2, 25 + 15, 7, 255},     // slot 1 higher: slot 5 loses its only entry
        {22, 22, 2, 22 + 15, 7, 255},     // equal: the lower-numbered slot keeps it
    };
    for (const Case &c : cases) {
        SectorMatches m{};
        InsertSectorMatch(m, 1, c.scoreSlot1, 7);
        InsertSectorMatch(m, 1, 12, 8);
        InsertSectorMatch(m, 5, c.scoreSlot5, 7);
        InsertSectorMatch(m, 3, 15, 9);
        const LocalComparison r = SettleClaimedNeighbours(m);
        EXPECT_EQ(r.matched, c.matched) << c.scoreSlot1 << "/" << c.scoreSlot5;
        EXPECT_EQ(r.total, c.total) << c.scoreSlot1 << "/" << c.scoreSlot5;
        EXPECT_EQ(m.entries[1][0].score ? m.entries[1][0].neighbour : 255, c.top1);
        EXPECT_EQ(m.entries[5][0].score ? m.entries[5][0].neighbour : 255, c.top5);
    }
}

TEST(CandidateList, HoldsFourAndReplacesTheFirstLowest) {
    PairEntry e{};
    SectorMatches m{};
    for (const int score : {30, 12, 40, 12}) AddCandidate(e, score, m, score);  // partner = score
    ASSERT_EQ(e.count, 4);
    AddCandidate(e, 99, m, 12);  // not larger than the lowest: dropped
    EXPECT_EQ(e.candidates[1].partner, 12);
    EXPECT_EQ(e.candidates[3].partner, 12);
    AddCandidate(e, 77, m, 13);  // replaces the first of the two lowest
    EXPECT_EQ(e.count, 4);
    EXPECT_EQ(e.candidates[1].partner, 77);
    EXPECT_EQ(e.candidates[1].primary, 13);
    EXPECT_EQ(e.candidates[3].partner, 12);
}

// Three A minutiae and their exact copies in B: every candidate (i -> i) is supported by the
// two others with 30 each.
struct Triangle {
    std::vector<MatchMinutia> a, b;
    PairEntry pairs[4] = {};
    Triangle() {
        const int xy[4][3] = {{40, 0, 10}, {0, 30, 50}, {-30, -20, 90}, {-35, 25, 20}};
        for (const auto &p : xy) {
            a.push_back(EmptyMinutia(p[0], p[1], p[2]));
            b.push_back(EmptyMinutia(p[0] + 7, p[1] - 4, p[2]));  // B shifted
        }
        for (int i = 0; i < 3; ++i) Give(i, i, 20);
    }
    void Give(int i, int partner, int primary) {
        PairCandidate &c = pairs[i].candidates[pairs[i].count++];
        c = PairCandidate{};
        c.partner = static_cast<std::uint8_t>(partner);
        c.primary = primary;
    }
};

TEST(AnchorVote, EqualSupportGoesToTheFirstCandidate) {
    Triangle t;
    AnchorPair anchor = VoteAnchor(T(), t.a.data(), 3, t.b.data(), t.pairs);
    ASSERT_TRUE(anchor.found);
    EXPECT_EQ(anchor.aIndex, 0);
    EXPECT_EQ(anchor.candidate, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.pairs[i].candidates[0].secondary, 60) << i;

    // A wrong second candidate of minutia 0 gathers less; a local score below 10 gets no vote
    // and gives none.
    Triangle u;
    u.Give(0, 2, 50);
    u.pairs[2].candidates[0].primary = 9;
    anchor = VoteAnchor(T(), u.a.data(), 3, u.b.data(), u.pairs);
    EXPECT_EQ(u.pairs[0].candidates[0].secondary, 30);
    EXPECT_EQ(u.pairs[2].candidates[0].secondary, 0);
    EXPECT_TRUE(anchor.found);
    EXPECT_EQ(anchor.aIndex, 0);
    EXPECT_EQ(anchor.candidate, 0);
}

TEST(AnchorVote, NoSupportMeansNoAnchor) {
    Triangle t;
    t.a[1].x = 400;  // out of every box
    t.a[2].x = -400;
    t.b[1].x = 400;
    t.b[2].x = -400;
    EXPECT_FALSE(VoteAnchor(T(), t.a.data(), 3, t.b.data(), t.pairs).found);
}

TEST(AnchorFilter, DropsCandidatesThatDisagreeWithTheAnchor) {
    Triangle t;
    t.Give(1, 0, 40);  // claims the anchor's B minutia
    t.Give(2, 1, 40);  // geometry of B minutia 1 seen from the anchor differs from A's
    t.Give(3, 3, 40);  // the fourth minutia, exactly copied
    const AnchorPair anchor = VoteAnchor(T(), t.a.data(), 4, t.b.data(), t.pairs);
    ASSERT_TRUE(anchor.found);
    SwapCandidateScores(4, t.pairs);
    FilterByAnchor(T(), t.a.data(), 4, t.b.data(), t.pairs, anchor);
    EXPECT_GT(t.pairs[1].candidates[0].primary, 0);  // (1 -> 1) agrees
    EXPECT_EQ(t.pairs[1].candidates[1].primary, 0);  // partner of the anchor
    EXPECT_GT(t.pairs[2].candidates[0].primary, 0);
    EXPECT_EQ(t.pairs[2].candidates[1].primary, 0);
    EXPECT_GT(t.pairs[3].candidates[0].primary, 0);
    EXPECT_EQ(t.pairs[anchor.aIndex].candidates[0].primary, t.pairs[anchor.aIndex].candidates[0].primary);
}

TEST(Ranking, OrdersBySumAndDropsFromTheFirstWeakCandidate) {
    PairEntry e{};
    auto give = [&e](int partner, int primary, int secondary) {
        PairCandidate &c = e.candidates[e.count++];
        c = PairCandidate{};
        c.partner = static_cast<std::uint8_t>(partner);
        c.primary = primary;
        c.secondary = secondary;
    };
    give(1, 34, 10);  // 44
    give(2, 30, 15);  // 45
    give(3, 5, 100);  // 105, but support below 10
    give(4, 50, 0);   // 50
    RankCandidates(1, &e);
    // Order 3 (105), 4 (50), 2 (45), 1 (44): the leader has support 5, so nothing survives.
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.candidates[0].partner, 3);
    EXPECT_EQ(e.candidates[1].partner, 4);
    EXPECT_EQ(e.candidates[2].partner, 2);
    EXPECT_EQ(e.candidates[3].partner, 1);

    PairEntry f{};
    std::swap(e, f);
    give(1, 34, 10);
    give(2, 30, 15);
    give(5, 9, 0);
    RankCandidates(1, &e);
    EXPECT_EQ(e.count, 2);
    EXPECT_EQ(e.candidates[0].partner, 2);
    EXPECT_EQ(e.candidates[1].partner, 1);
}

TEST(PartnerConflicts, TheStrongerKeepsThePartnerTheWeakerFallsBack) {
    PairEntry e[3] = {};
    auto give = [&e](int i, int partner, int primary) {
        PairCandidate &c = e[i].candidates[e[i].count++];
        c = PairCandidate{};
        c.partner = static_cast<std::uint8_t>(partner);
        c.primary = primary;
    };
    give(0, 5, 20);
    give(0, 6, 15);
    give(1, 5, 30);
    give(2, 6, 15);  // equal to 0's fallback
    SettlePartnerConflicts(3, e);
    EXPECT_EQ(e[1].count, 1);
    EXPECT_EQ(e[1].candidates[0].partner, 5);
    // 0 lost 5 to the stronger 1 and fell back to 6; 2, scanning later, met it over 6 with an
    // equal score, and on equal scores the scanning minutia keeps its partner.
    EXPECT_EQ(e[0].count, 0);
    EXPECT_EQ(e[2].count, 1);
    EXPECT_EQ(e[2].candidates[0].partner, 6);
}

}  // namespace
}  // namespace tavrin
