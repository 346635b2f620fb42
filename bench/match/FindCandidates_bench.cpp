// The candidate search alone on decoded, packed 40-minutia tables (same finger), with the
// 128-bit and (where the processor has them) the 256-bit slot tests.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "common/WideVectors.h"
#include "match/BuildColumnIndex.h"
#include "match/BuildNearestNeighbours.h"
#include "match/BuildSectorNeighbours.h"
#include "match/DecodeForMatching.h"
#include "match/FindCandidates.h"
#include "match/MatchTestUtil.h"

namespace tavrin {
namespace {

// One decoded template with all that the search needs from it. The unique_ptr makes the type
// movable but not copyable, and the MatchSide keeps its address when the vectors below grow. The
// lanes are sized for the largest table, so packing any decoded template fits.
struct PackedSide {
    std::unique_ptr<MatchSide> side = std::make_unique<MatchSide>();
    ColumnIndex index;
    std::vector<ASlotLanes> lanesA = std::vector<ASlotLanes>(MatcherParams::kMaxMinutiae);
    std::vector<BSlotLanes> lanesB = std::vector<BSlotLanes>(MatcherParams::kMaxMinutiae);
    bool bytes = false;
};

PackedSide Pack(const std::vector<Minutia> &m, NeighbourVariant variant) {
    PackedSide p;
    const MatcherTables &tables = GetMatcherTables();
    const auto t = test::MakeTemplate(m, kCapacity400, 150, 200);
    // A template that cannot be decoded gives back a side with no index, neighbours or packed
    // lanes, and with bytes still false.
    if (DecodeForMatching(t.data(), p.side->header, p.side->table) != kDecodeOk) return p;
    // The order matters: the index is built from the decoded table, the neighbours need the index,
    // and the lanes are packed from the table last.
    BuildColumnIndex(p.side->header, p.side->table, p.index);
    if (variant == NeighbourVariant::kSector) BuildSectorNeighbours(tables, p.side->header, p.side->table, p.index);
    else BuildNearestNeighbours(tables, p.side->header, p.side->table, p.index);
    const int n = p.side->header.count;
    // Each side is packed for both roles, although the loop takes the A lanes of one side and the
    // B lanes of the other. bytes is true only if both packings report success.
    const bool bytesA = PackASlots(tables, p.side->table, n, p.lanesA.data());
    const bool bytesB = PackBSlots(p.side->table, n, p.lanesB.data(), variant == NeighbourVariant::kSector ? 2 : 4);
    p.bytes = bytesA && bytesB;
    return p;
}

void BM_FindCandidates(benchmark::State &state, NeighbourVariant variant, bool wide) {
    // Tested before anything is built, since running 256-bit instructions on a processor without
    // them would end the program.
    if (wide && !WideVectorsAvailable()) {
        state.SkipWithError("no 256-bit vector instructions here");
        return;
    }
    std::mt19937 rng(4242);
    std::vector<PackedSide> a, b;
    for (int k = 0; k < 32; ++k) {
        const test::FingerModel f = test::RandomFingerModel(rng);
        std::vector<Minutia> base = test::FingerMinutiae(rng, f, 40);
        std::vector<Minutia> second = test::MovedImpression(rng, f, base);
        test::SortByXDescending(base);
        test::SortByXDescending(second);
        a.push_back(Pack(base, variant));
        b.push_back(Pack(second, variant));
    }
    std::vector<PairEntry> pairs(MatcherParams::kMaxMinutiae);
    ColumnIndex next;
    std::size_t k = 0;
    for (auto _ : state) {
        const PackedSide &x = a[k], &y = b[k];
        // The byte form is asked for only when both sides could be packed that way.
        FindCandidates(GetMatcherTables(), x.side->table, x.side->header, y.side->table, y.side->header, pairs.data(),
                       y.index, variant, x.lanesA.data(), y.lanesB.data(), next, x.bytes && y.bytes, wide);
        benchmark::DoNotOptimize(pairs.data());
        // Makes the compiler assume that the memory is read here, so that it cannot drop the
        // writes to pairs.
        benchmark::ClobberMemory();
        k = (k + 1) % a.size();
    }
    state.counters["searches/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_FindCandidates, sector_narrow, NeighbourVariant::kSector, false);
BENCHMARK_CAPTURE(BM_FindCandidates, sector_wide, NeighbourVariant::kSector, true);
BENCHMARK_CAPTURE(BM_FindCandidates, nearest_narrow, NeighbourVariant::kNearest, false);
BENCHMARK_CAPTURE(BM_FindCandidates, nearest_wide, NeighbourVariant::kNearest, true);

}  // namespace
}  // namespace tavrin
