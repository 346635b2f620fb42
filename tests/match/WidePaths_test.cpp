// The 256-bit forms of the stages that have them give exactly the results of their 128-bit
// forms: whole-stage outputs on generated templates in both neighbourhood variants, and on
// tables beyond the lane range (which take the plain path whichever form is asked for).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "common/WideVectors.h"
#include "match/BuildSectorNeighbours.h"
#include "match/FindCandidates.h"
#include "match/PairGeometry.h"
#include "match/SlotVectors.h"
#include "match/VoteAnchor.h"

namespace tavrin {
namespace {

const MatcherTables &T() { return GetMatcherTables(); }

#define TAVRIN_REQUIRE_WIDE()                                                                          \
    do {                                                                                               \
        if (!WideVectorsAvailable())                                                                   \
            GTEST_SKIP() << "this processor has no 256-bit vector instructions (or "                   \
                            "TAVRIN_NO_WIDE_VECTORS is set): only the 128-bit forms run";              \
    } while (0)

// A side's table rebuilt from its decoded minutiae (slots emptied), moved down by shift rows.
std::unique_ptr<MatchSide> Rebuilt(const test::DecodedSide &d, int shift) {
    auto copy = std::make_unique<MatchSide>(*d.side);
    for (int i = 0; i < d.n(); ++i) {
        copy->table[i].y += shift;
        std::memset(copy->table[i].slots, 0xFF, sizeof copy->table[i].slots);
    }
    return copy;
}

void ExpectSameSlots(const MatchSide &x, const MatchSide &y, int n) {
    for (int i = 0; i < n; ++i)
        for (int s = 0; s < MatcherParams::kSectors; ++s) {
            const NeighbourSlot &p = x.table[i].slots[s], &q = y.table[i].slots[s];
            ASSERT_EQ(p.index, q.index) << i << " slot " << s;
            ASSERT_EQ(p.distance, q.distance) << i << " slot " << s;
            ASSERT_EQ(p.relativeAngle, q.relativeAngle) << i << " slot " << s;
            ASSERT_EQ(p.directionDiff, q.directionDiff) << i << " slot " << s;
        }
}

// Tables of 8 to 128 minutiae (dense ones give more than eight blocks of keys per row), with
// and without a pair geometry, and shifted beyond the lane range.
TEST(WidePaths, NearestNeighboursEqualTheNarrowForm) {
    TAVRIN_REQUIRE_WIDE();
    std::mt19937 rng(1601);
    int filled = 0;
    for (const int n : {8, 12, 25, 40, 40, 60, 90, 111, 128}) {
        const test::FingerModel f = test::RandomFingerModel(rng);
        std::vector<Minutia> m = test::FingerMinutiae(rng, f, n);
        if (n % 2 == 0) test::SortByXDescending(m);  // both the sorted and the unsorted tile walks
        const test::DecodedSide d = test::Decode(m, NeighbourVariant::kNearest);
        for (const int shift : {0, 9000}) {
            for (const bool recorded : {true, false}) {
                auto narrow = Rebuilt(d, shift), wide = Rebuilt(d, shift);
                PairGeometry gn, gw;
                BuildNearestNeighbours(T(), narrow->header, narrow->table, d.index, recorded ? &gn : nullptr, false);
                BuildNearestNeighbours(T(), wide->header, wide->table, d.index, recorded ? &gw : nullptr, true);
                ExpectSameSlots(*narrow, *wide, d.n());
                if (recorded && shift == 0) {
                    for (int i = 0; i < d.n(); ++i)
                        for (int j = 0; j < d.n(); ++j) {
                            ASSERT_EQ(gn.DistanceRow(i)[j], gw.DistanceRow(i)[j]) << i << " " << j;
                            if (gn.DistanceRow(i)[j] != PairGeometry::kUnmeasured) {
                                ASSERT_EQ(gn.AngleRow(i)[j], gw.AngleRow(i)[j]) << i << " " << j;
                            }
                        }
                }
                for (int i = 0; i < d.n(); ++i) filled += wide->table[i].slots[7].index != kEmptyIndex;
            }
        }
    }
    EXPECT_GT(filled, 500);  // full neighbourhoods were selected, not only empty ones
}

// Sector neighbourhoods: generated tables of 8 to 255 minutiae, sorted and unsorted, tables on
// a lattice (equal distances in one sector everywhere: the earlier neighbour must stay), and
// shifted beyond the lane range.
TEST(WidePaths, SectorNeighboursEqualTheNarrowForm) {
    TAVRIN_REQUIRE_WIDE();
    std::mt19937 rng(1603);
    std::vector<std::vector<Minutia>> tables;
    for (const int n : {8, 12, 25, 40, 40, 60, 90, 160, 255}) {
        const int range = n > 100 ? 450 : 140;
        std::vector<Minutia> m = test::FingerMinutiae(rng, test::RandomFingerModel(rng), n, range, range + 50);
        if (n % 2 == 0) test::SortByXDescending(m);
        tables.push_back(m);
    }
    for (const int step : {16, 40}) {
        std::uniform_int_distribution<int> direction(0, 127);
        std::vector<Minutia> lattice;
        for (int x = -6; x <= 6; ++x)
            for (int y = -5; y <= 5; ++y) lattice.push_back(Minutia{x * step, y * step, direction(rng), (x + y) & 1});
        tables.push_back(lattice);
    }
    int filled = 0;
    for (const std::vector<Minutia> &m : tables) {
        const test::DecodedSide d = test::Decode(m, NeighbourVariant::kSector, 500, 500);
        for (const int shift : {0, 1500}) {
            auto narrow = Rebuilt(d, shift), wide = Rebuilt(d, shift);
            BuildSectorNeighbours(T(), narrow->header, narrow->table, d.index, false);
            BuildSectorNeighbours(T(), wide->header, wide->table, d.index, true);
            ExpectSameSlots(*narrow, *wide, d.n());
            for (int i = 0; i < d.n(); ++i)
                for (const NeighbourSlot &slot : wide->table[i].slots) filled += slot.index != kEmptyIndex;
        }
    }
    EXPECT_GT(filled, 5000);  // the slots were filled, not only left empty
}

// The anchor vote of genuine and impostor pairs: the same anchor and the same support of
// every candidate, in both variants, also on tables beyond the lane range.
TEST(WidePaths, VoteEqualsTheNarrowForm) {
    TAVRIN_REQUIRE_WIDE();
    std::mt19937 rng(1602);
    for (const NeighbourVariant variant : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        int anchors = 0, supported = 0;
        for (int trial = 0; trial < 12; ++trial) {
            const test::DecodedPair generated = test::GeneratedPair(rng, 25 + 5 * trial, trial % 3 != 0, variant);
            const test::DecodedSide &da = generated.a, &db = generated.b;
            for (const int shift : {0, 1500}) {
                const auto sa = Rebuilt(da, shift), sb = Rebuilt(db, shift);
                if (variant == NeighbourVariant::kSector) {
                    BuildSectorNeighbours(T(), sa->header, sa->table, da.index);
                    BuildSectorNeighbours(T(), sb->header, sb->table, db.index);
                } else {
                    BuildNearestNeighbours(T(), sa->header, sa->table, da.index);
                    BuildNearestNeighbours(T(), sb->header, sb->table, db.index);
                }
                std::vector<PairEntry> narrow(MatcherParams::kMaxMinutiae);
                std::vector<ASlotLanes> la(MatcherParams::kMaxMinutiae);
                std::vector<BSlotLanes> lb(MatcherParams::kMaxMinutiae);
                PackASlots(T(), sa->table, da.n(), la.data());
                PackBSlots(sb->table, db.n(), lb.data());
                FindCandidates(T(), sa->table, sa->header, sb->table, sb->header, narrow.data(), db.index, variant,
                               la.data(), lb.data());
                std::vector<PairEntry> wide = narrow;
                const AnchorPair x = VoteAnchor(T(), sa->table, da.n(), sb->table, narrow.data(), false);
                const AnchorPair y = VoteAnchor(T(), sa->table, da.n(), sb->table, wide.data(), true);
                ASSERT_EQ(x.found, y.found) << trial;
                EXPECT_EQ(x.aIndex, y.aIndex);
                EXPECT_EQ(x.candidate, y.candidate);
                EXPECT_EQ(x.partner, y.partner);
                anchors += x.found;
                for (int i = 0; i < da.n(); ++i) {
                    ASSERT_EQ(narrow[i].count, wide[i].count);
                    for (int k = 0; k < narrow[i].count; ++k) {
                        ASSERT_EQ(narrow[i].candidates[k].secondary, wide[i].candidates[k].secondary) << trial << " " << i;
                        supported += narrow[i].candidates[k].secondary > 0;
                    }
                }
            }
        }
        EXPECT_GE(anchors, 12);      // genuine pairs found their anchors in both ranges
        EXPECT_GT(supported, 400);  // and many candidates gathered support
    }
}

}  // namespace
}  // namespace tavrin
