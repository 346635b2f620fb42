// The tops of the slots straight from the packed lanes against the lists built and settled
// one agreement at a time: the vector form, its portable twin, and the candidate search
// with and without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "common/WideVectors.h"
#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "match/CompareNeighbourhoods.h"
#include "match/FindCandidates.h"
#include "match/SlotTops.h"
#include "match/SlotVectors.h"

namespace tavrin {
namespace {

const MatcherTables &T() { return GetMatcherTables(); }

constexpr int kN = 10;  // room for eight different neighbours besides the owner

// Slots crowded around one distance, angle and direction difference, so that agreements
// sit at the tolerance edges, several slots agree with one B slot and scores tie. B slots
// name different neighbours unless `repeatB` (then the lanes may still be compared, but the
// search must not rely on the tops).
void FillSlots(std::mt19937 &rng, MatchMinutia *m, bool repeatB, int base, int angle, int dd) {
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    std::memset(m, 0xFF, sizeof(MatchMinutia) * kN);
    for (int k = 0; k < kN; ++k) {
        std::vector<int> others;
        for (int q = 0; q < kN; ++q)
            if (q != k) others.push_back(q);
        std::shuffle(others.begin(), others.end(), rng);
        for (int s = 0; s < 8; ++s) {
            NeighbourSlot &slot = m[k].slots[s];
            if (pick(rng) % 8 == 0) continue;  // empty
            slot.index = static_cast<std::uint8_t>(repeatB ? pick(rng) % kN : others[static_cast<std::size_t>(s)]);
            slot.distance = static_cast<std::uint32_t>(std::clamp(base + pick(rng) % 31 - 15, 0, kByteDistanceLimit));
            slot.relativeAngle = static_cast<std::uint8_t>((angle + pick(rng) % 15 - 7) & 127);
            int d = dd + pick(rng) % 15 - 7;
            if (d > 64) d -= 128;
            if (d < -64) d += 128;
            slot.directionDiff = d;
        }
    }
}

TEST(SlotTops, LanesEqualTheSettledListsWhereNoTwoTopsMeet) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    int fast = 0, shared = 0, ties = 0, rotationTwo = 0, stars = 0, settledOnTops = 0, exposed = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const int base = 10 + pick(rng) % 200, angle = pick(rng) % 128, dd = pick(rng) % 129 - 64;
        MatchMinutia a[kN], b[kN];
        FillSlots(rng, a, false, base, angle, dd);
        FillSlots(rng, b, trial % 5 == 0, base, angle, dd);
        ASlotLanes la[kN];
        BSlotLanes lb[kN];
        ASSERT_TRUE(PackASlots(T(), a, kN, la));
        ASSERT_TRUE(PackBSlots(b, kN, lb));
        for (int i = 0; i < kN; ++i) {
            for (int j = 0; j < kN; ++j) {
                for (const bool sector : {true, false}) {
                    std::uint8_t masks[8], nearest[8];
                    AgreementMasks(la[i], lb[j], sector, masks);
                    AgreementMasks(la[i], lb[j], false, nearest);
                    unsigned any = 0, used = 0, slotsB = 0;
                    for (int o = 0; o < 8; ++o) {
                        any |= masks[o];
                        slotsB |= (static_cast<unsigned>(masks[o]) << o | masks[o] >> (8 - o)) & 0xFFu;
                    }
                    for (int p = 0; p < 4; ++p)
                        if (masks[kRotationPairs[p][0]] | masks[kRotationPairs[p][1]]) used |= 1u << p;
                    if (!TwoOrMoreSlots(any)) continue;

                    const SlotTops lanes = SlotTopsFromLanes(T(), la[i], lb[j], sector);
                    const SlotTops skipping = SlotTopsFromLanes(T(), la[i], lb[j], sector, used);
                    const SlotTops plain = SlotTopsScalar(T(), la[i], lb[j], sector);
                    for (const SlotTops *t : {&lanes, &skipping}) {
                        ASSERT_EQ(t->total, plain.total) << trial;
                        ASSERT_EQ(t->sharedSlot, plain.sharedSlot) << trial;
                        for (int s = 0; s < 8; ++s) {
                            ASSERT_EQ(t->key[s], plain.key[s]) << trial << " slot " << s;
                            if (plain.key[s]) {
                                ASSERT_EQ(t->slotB[s], plain.slotB[s]) << trial << " slot " << s;
                            }
                        }
                    }

                    SectorMatches m;
                    const LocalComparison lc = ListsFromMasks(T(), a[i], b[j], masks, any, sector, m);
                    // The search rejects these before the tops: a single B slot leaves one slot.
                    if (std::popcount(slotsB) < 2) {
                        ASSERT_EQ(lc.matched, 1);
                        ++stars;
                    }
                    if (sector && nearest[2] != 0) ++rotationTwo;
                    for (int s = 0; s < 8; ++s)
                        if (m.entries[s][1].score != 0 && m.entries[s][1].score == m.entries[s][0].score) ++ties;
                    if (plain.sharedSlot && lb[j].distinctNeighbours) {
                        // Settled on the tops alone where no removed top exposes a second entry.
                        unsigned multi = 0;
                        for (int s = 0; s < 8; ++s) {
                            int agreements = 0;
                            for (int o = 0; o < 8; ++o) agreements += masks[o] >> s & 1;
                            if (agreements >= 2) multi |= 1u << s;
                        }
                        SlotTops settled = plain, settledPlain = plain;
                        int matched = -1, matchedPlain = -1;
                        const bool onTops = SettleTops(settled, multi, sector, matched);
                        ASSERT_EQ(onTops, SettleTopsScalar(settledPlain, multi, matchedPlain)) << trial;
                        ASSERT_EQ(settled.total, settledPlain.total) << trial;
                        ASSERT_EQ(0, std::memcmp(settled.key, settledPlain.key, 8)) << trial;
                        if (onTops) {
                            ++settledOnTops;
                            EXPECT_FALSE(settled.sharedSlot);
                            ASSERT_EQ(matched, lc.matched) << trial;
                            ASSERT_EQ(settled.total, lc.total) << trial;
                            for (int s = 0; s < 8; ++s) {
                                ASSERT_EQ(m.entries[s][0].score, TopScore(settled.key[s])) << trial << " slot " << s;
                                if (settled.key[s]) {
                                    ASSERT_EQ(m.entries[s][0].neighbour, lb[j].neighbour[settled.slotB[s]]) << trial;
                                }
                            }
                        } else {
                            ++exposed;
                            EXPECT_EQ(settled.total, plain.total);  // left as it was
                            EXPECT_TRUE(settled.sharedSlot);
                        }
                    }
                    if (plain.sharedSlot || !lb[j].distinctNeighbours) {
                        ++shared;
                        continue;
                    }
                    ++fast;
                    EXPECT_EQ(lc.matched, std::popcount(any));
                    EXPECT_EQ(lc.total, plain.total);
                    for (int s = 0; s < 8; ++s) {
                        ASSERT_EQ(m.entries[s][0].score, TopScore(plain.key[s])) << trial << " slot " << s;
                        if (plain.key[s]) {
                            ASSERT_EQ(m.entries[s][0].neighbour, lb[j].neighbour[plain.slotB[s]]) << trial;
                        }
                    }
                }
            }
        }
    }
    // Every case was met often: tops on different slots, tops that meet, equal scores within
    // one list, sector pairs agreeing in the rotation it does not visit, and single B slots.
    EXPECT_GT(fast, 20000);
    EXPECT_GT(shared, 50000);
    EXPECT_GT(ties, 10000);
    EXPECT_GT(rotationTwo, 20000);
    EXPECT_GT(stars, 500);
    // Meeting tops both settled on the tops and left to the lists (a second entry exposed).
    EXPECT_GT(settledOnTops, 1000);
    EXPECT_GT(exposed, 1000);
}

// The first n entries of both pair tables hold the same candidates (partner, local score,
// sector scores and partners); their number is added to count.
void ExpectSameCandidates(const std::vector<PairEntry> &x, const std::vector<PairEntry> &y, int n, int trial,
                          int &count) {
    for (int i = 0; i < n; ++i) {
        const PairEntry &e = x[static_cast<std::size_t>(i)], &f = y[static_cast<std::size_t>(i)];
        ASSERT_EQ(e.count, f.count) << trial << " A " << i;
        for (int c = 0; c < e.count; ++c) {
            ++count;
            const PairCandidate &p = e.candidates[c], &q = f.candidates[c];
            ASSERT_EQ(p.partner, q.partner) << trial << " A " << i << " candidate " << c;
            ASSERT_EQ(p.primary, q.primary) << trial << " A " << i << " candidate " << c;
            for (int s = 0; s < 8; ++s) {
                ASSERT_EQ(p.sectorScores[s], q.sectorScores[s]) << trial << " A " << i << " slot " << s;
                ASSERT_EQ(p.sectorPartners[s], q.sectorPartners[s]) << trial << " A " << i << " slot " << s;
            }
        }
    }
}

// The search with byte lanes (tops where they hold) and with 16-bit lanes (lists for every
// pair) fills the same pair tables.
TEST(SlotTops, SearchGivesTheSameCandidatesWithAndWithoutTops) {
    std::mt19937 rng(99);
    for (const NeighbourVariant variant : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        int compared = 0, candidates = 0;
        for (int trial = 0; trial < 16; ++trial) {
            const test::DecodedPair generated = test::GeneratedPair(rng, 30 + 2 * trial, trial % 3 != 0, variant);
            const test::DecodedSide &da = generated.a, &db = generated.b;
            std::vector<ASlotLanes> la(MatcherParams::kMaxMinutiae);
            std::vector<BSlotLanes> lb(MatcherParams::kMaxMinutiae);
            const bool bytes = PackASlots(T(), da.table(), da.n(), la.data()) &&
                               PackBSlots(db.table(), db.n(), lb.data(), variant == NeighbourVariant::kSector ? 2 : 4);
            if (!bytes) continue;
            ++compared;
            std::vector<PairEntry> withTops(MatcherParams::kMaxMinutiae), withLists(MatcherParams::kMaxMinutiae);
            ColumnIndex next;
            FindCandidates(T(), da.table(), da.side->header, db.table(), db.side->header, withTops.data(), db.index,
                           variant, la.data(), lb.data(), next, true);
            FindCandidates(T(), da.table(), da.side->header, db.table(), db.side->header, withLists.data(), db.index,
                           variant, la.data(), lb.data(), next, false);
            ExpectSameCandidates(withTops, withLists, da.n(), trial, candidates);
        }
        EXPECT_GE(compared, 8);
        EXPECT_GT(candidates, 500);
    }
}

// The 256-bit forms of the slot tests and the tops (two rotation pairs per operation)
// against the 128-bit forms, with distances in byte lanes and in 16-bit lanes. Crowded
// slots as above, then some distances pushed beyond the byte limit (16-bit lanes only).
TEST(SlotTopsWide, MasksAndTopsEqualTheNarrowForms) {
    if (!WideVectorsAvailable()) GTEST_SKIP() << "no 256-bit vector instructions here (or TAVRIN_NO_WIDE_VECTORS set)";
    std::mt19937 rng(515);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    int agreeing = 0, tops = 0, longDistances = 0;
    for (int trial = 0; trial < 800; ++trial) {
        const int base = 10 + pick(rng) % 200, angle = pick(rng) % 128, dd = pick(rng) % 129 - 64;
        MatchMinutia a[kN], b[kN];
        FillSlots(rng, a, trial % 7 == 0, base, angle, dd);
        FillSlots(rng, b, trial % 5 == 0, base, angle, dd);
        const bool longOnes = trial % 2 == 1;
        if (longOnes) {
            // Distances up to 900 around the A side's, so that 16-bit lanes still agree.
            const int shift = 200 + pick(rng) % 700;
            for (MatchMinutia *side : {a, b})
                for (int k = 0; k < kN; ++k)
                    for (NeighbourSlot &slot : side[k].slots)
                        if (pick(rng) % 2) slot.distance += static_cast<std::uint32_t>(shift);
        }
        ASlotLanes la[kN];
        BSlotLanes lb[kN];
        const bool bytesA = PackASlots(T(), a, kN, la);
        const bool bytesB = PackBSlots(b, kN, lb);
        const bool bytes = bytesA && bytesB;
        ASSERT_EQ(bytes, !longOnes) << trial;
        longDistances += !bytes;
        for (int i = 0; i < kN; ++i) {
            for (int j = 0; j < kN; ++j) {
                for (const bool sector : {true, false}) {
                    for (const bool byteLanes : {false, true}) {
                        if (byteLanes && !bytes) continue;
                        std::uint8_t narrow[8], wide[8];
                        AgreementMasks(la[i], lb[j], sector, narrow);
                        AgreementMasksWide(la[i], lb[j], sector, byteLanes, wide);
                        for (int o = 0; o < 8; ++o) ASSERT_EQ(wide[o], narrow[o]) << trial << " rotation " << o;
                        for (int o = 0; o < 8; ++o) agreeing += narrow[o] != 0;
                    }
                    if (!bytes) continue;
                    // Rotation pairs that agree somewhere (the search skips the others).
                    std::uint8_t masks[8];
                    AgreementMasks(la[i], lb[j], sector, masks);
                    unsigned agreeingPairs = 0;
                    for (int p = 0; p < 4; ++p)
                        if (masks[kRotationPairs[p][0]] | masks[kRotationPairs[p][1]]) agreeingPairs |= 1u << p;
                    for (const unsigned used : {0xFu, agreeingPairs}) {
                        const SlotTops w = SlotTopsFromLanesWide(T(), la[i], lb[j], sector, used);
                        const SlotTops n = SlotTopsFromLanes(T(), la[i], lb[j], sector, used);
                        ASSERT_EQ(w.total, n.total) << trial;
                        ASSERT_EQ(w.sharedSlot, n.sharedSlot) << trial;
                        for (int s = 0; s < 8; ++s) {
                            ASSERT_EQ(w.key[s], n.key[s]) << trial << " slot " << s;
                            if (n.key[s]) {
                                ASSERT_EQ(w.slotB[s], n.slotB[s]) << trial << " slot " << s;
                            }
                        }
                        tops += n.total > 0;
                    }
                }
            }
        }
    }
    EXPECT_EQ(longDistances, 400);
    EXPECT_GT(agreeing, 100000);
    EXPECT_GT(tops, 50000);
}

// The whole search in 256-bit and 128-bit operations fills the same pair tables: both
// variants, byte and 16-bit distance lanes, genuine and unrelated templates, and sizes that
// give distances beyond the byte limit.
TEST(SlotTopsWide, SearchFillsTheSamePairTables) {
    if (!WideVectorsAvailable()) GTEST_SKIP() << "no 256-bit vector instructions here (or TAVRIN_NO_WIDE_VECTORS set)";
    std::mt19937 rng(4711);
    for (const NeighbourVariant variant : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        int candidates = 0, byteRuns = 0, wordRuns = 0;
        for (int trial = 0; trial < 24; ++trial) {
            const test::DecodedPair generated = test::GeneratedPair(rng, 20 + 3 * trial, trial % 3 != 0, variant);
            const test::DecodedSide &da = generated.a, &db = generated.b;
            std::vector<ASlotLanes> la(MatcherParams::kMaxMinutiae);
            std::vector<BSlotLanes> lb(MatcherParams::kMaxMinutiae);
            const bool bytesA = PackASlots(T(), da.table(), da.n(), la.data());
            const bool bytesB =
                PackBSlots(db.table(), db.n(), lb.data(), variant == NeighbourVariant::kSector ? 2 : 4);
            const bool bytes = bytesA && bytesB;
            for (const bool byteLanes : {false, true}) {
                if (byteLanes && !bytes) continue;
                (byteLanes ? byteRuns : wordRuns)++;
                std::vector<PairEntry> wide(MatcherParams::kMaxMinutiae), narrow(MatcherParams::kMaxMinutiae);
                ColumnIndex next;
                FindCandidates(T(), da.table(), da.side->header, db.table(), db.side->header, wide.data(), db.index,
                               variant, la.data(), lb.data(), next, byteLanes, true);
                FindCandidates(T(), da.table(), da.side->header, db.table(), db.side->header, narrow.data(),
                               db.index, variant, la.data(), lb.data(), next, byteLanes, false);
                ExpectSameCandidates(wide, narrow, da.n(), trial, candidates);
            }
        }
        EXPECT_GE(byteRuns, 8);
        EXPECT_EQ(wordRuns, 24);
        EXPECT_GT(candidates, 1000);
    }
}

}  // namespace
}  // namespace tavrin
