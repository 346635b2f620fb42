// The nearest build writes every slot itself: whatever the slots held before (a comparison
// decodes for it without clearing them), the neighbourhoods come out field for field as from
// a table decoded with empty slots, the empty slots included.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "MatchSideUtil.h"
#include "MatchTestUtil.h"
#include "common/WideVectors.h"
#include "match/PairGeometry.h"

namespace tavrin {
namespace {

struct SlotCase {
    int n;
    int range;   // minutiae within +-range in both directions
    int shift;   // rows moved by this much (9000: beyond the lane range, the plain form)
    bool sorted;
};

TEST(NearestSlots, EverySlotIsWrittenWhateverTheSlotsHeld) {
    const SlotCase cases[] = {
        {40, 140, 0, true},   {40, 140, 0, false}, {40, 140, 9000, true},
        {9, 1400, 0, true},   {9, 1400, 9000, false},  // sparse: fewer than eight neighbours, or none
        {120, 300, 0, true},
    };
    std::mt19937 rng(2718);
    int partial = 0, none = 0;
    for (const SlotCase &c : cases) {
        std::vector<Minutia> m = test::FingerMinutiae(rng, test::RandomFingerModel(rng), c.n, c.range, c.range, 4);
        if (c.sorted) test::SortByXDescending(m);
        const auto t = test::MakeTemplate(m, kCapacity600, 1500, 1500);
        for (const bool recorded : {true, false}) {
            for (const bool wide : {false, true}) {
                if (wide && !WideVectorsAvailable()) continue;
                auto clean = std::make_unique<MatchSide>(), stale = std::make_unique<MatchSide>();
                std::memset(static_cast<void *>(stale->table), 0x5A, sizeof stale->table);
                ASSERT_EQ(DecodeForMatching(t.data(), clean->header, clean->table), kDecodeOk);
                ASSERT_EQ(DecodeForMatching(t.data(), stale->header, stale->table, false), kDecodeOk);
                const int n = clean->header.count;
                ASSERT_EQ(n, c.n);
                for (MatchSide *side : {clean.get(), stale.get()})
                    for (int i = 0; i < n; ++i) side->table[i].y += c.shift;
                ColumnIndex index;
                BuildColumnIndex(clean->header, clean->table, index);
                PairGeometry gClean, gStale;
                BuildNearestNeighbours(GetMatcherTables(), clean->header, clean->table, index, recorded ? &gClean : nullptr, wide);
                BuildNearestNeighbours(GetMatcherTables(), stale->header, stale->table, index, recorded ? &gStale : nullptr, wide);
                for (int i = 0; i < n; ++i) {
                    int used = 0;
                    for (int s = 0; s < MatcherParams::kSectors; ++s) {
                        const NeighbourSlot &x = clean->table[i].slots[s], &y = stale->table[i].slots[s];
                        ASSERT_EQ(x.index, y.index) << c.n << " " << i << " slot " << s;
                        ASSERT_EQ(x.distance, y.distance) << c.n << " " << i << " slot " << s;
                        ASSERT_EQ(x.relativeAngle, y.relativeAngle) << c.n << " " << i << " slot " << s;
                        ASSERT_EQ(x.directionDiff, y.directionDiff) << c.n << " " << i << " slot " << s;
                        if (x.index == kEmptyIndex) {
                            ASSERT_EQ(x.distance, 0xFFFFFFFFu) << c.n << " " << i << " slot " << s;
                        } else {
                            ASSERT_EQ(used, s) << "empty slots come last";
                            ++used;
                        }
                    }
                    partial += used > 0 && used < MatcherParams::kSectors;
                    none += used == 0;
                }
            }
        }
    }
    // The sparse tables really gave minutiae with some empty slots and with none filled.
    EXPECT_GT(partial, 0);
    EXPECT_GT(none, 0);
}

}  // namespace
}  // namespace tavrin
