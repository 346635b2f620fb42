// The anchor vote alone on the candidate lists of decoded 40-minutia tables (same finger),
// with the 128-bit and (where the processor has them) the 256-bit scoring.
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
#include "match/VoteAnchor.h"

namespace tavrin {
namespace {

// Times VoteAnchor alone on 32 same-finger pairs, with decoding, indexing and candidate search
// kept out of the measured loop. The setup draws a finger model, a 40-minutia list and a moved
// impression of it from one seeded generator, and Prepare carries the pair as far as its candidate
// list. What the vote needs, both decoded tables and the pairs, stays in a VoteInput, and the loop
// then takes these inputs in turn. The four registrations cross the two neighbour variants with
// narrow and wide scoring.
struct VoteInput {
    std::unique_ptr<MatchSide> a = std::make_unique<MatchSide>(), b = std::make_unique<MatchSide>();
    std::vector<PairEntry> pairs = std::vector<PairEntry>(MatcherParams::kMaxMinutiae);
    bool ok = false;
};

// Decodes both templates and runs the candidate search, as a comparison does before its vote.
bool Prepare(const std::vector<Minutia> &ma, const std::vector<Minutia> &mb, NeighbourVariant variant, VoteInput &in) {
    const MatcherTables &tables = GetMatcherTables();
    // The indexes and slot lanes serve only the candidate search and end with this function; the
    // vote reads nothing but the tables and pairs held in `in`.
    ColumnIndex indexA, indexB, next;
    std::vector<ASlotLanes> lanesA(MatcherParams::kMaxMinutiae);
    std::vector<BSlotLanes> lanesB(MatcherParams::kMaxMinutiae);
    const auto ta = test::MakeTemplate(ma, kCapacity400, 150, 200), tb = test::MakeTemplate(mb, kCapacity400, 150, 200);
    if (DecodeForMatching(ta.data(), in.a->header, in.a->table) != kDecodeOk ||
        DecodeForMatching(tb.data(), in.b->header, in.b->table) != kDecodeOk)
        return false;
    BuildColumnIndex(in.a->header, in.a->table, indexA);
    BuildColumnIndex(in.b->header, in.b->table, indexB);
    if (variant == NeighbourVariant::kSector) {
        BuildSectorNeighbours(tables, in.a->header, in.a->table, indexA);
        BuildSectorNeighbours(tables, in.b->header, in.b->table, indexB);
    } else {
        BuildNearestNeighbours(tables, in.a->header, in.a->table, indexA);
        BuildNearestNeighbours(tables, in.b->header, in.b->table, indexB);
    }
    const int slots = variant == NeighbourVariant::kSector ? 2 : 4;
    // PackBSlots runs only if PackASlots succeeded, so `bytes` is true only when both sides were
    // packed; FindCandidates is told the outcome through it.
    const bool bytes = PackASlots(tables, in.a->table, in.a->header.count, lanesA.data()) &&
                       PackBSlots(in.b->table, in.b->header.count, lanesB.data(), slots);
    FindCandidates(tables, in.a->table, in.a->header, in.b->table, in.b->header, in.pairs.data(), indexB, variant,
                   lanesA.data(), lanesB.data(), next, bytes, false);
    return true;
}

void BM_VoteAnchor(benchmark::State &state, NeighbourVariant variant, bool wide) {
    if (wide && !WideVectorsAvailable()) {
        state.SkipWithError("no 256-bit vector instructions here");
        return;
    }
    // The generator starts from the same seed in each run, so the narrow and wide figures of one
    // variant come from the same fingers.
    std::mt19937 rng(4242);
    std::vector<VoteInput> inputs(32);
    for (VoteInput &in : inputs) {
        const test::FingerModel f = test::RandomFingerModel(rng);
        std::vector<Minutia> base = test::FingerMinutiae(rng, f, 40);
        std::vector<Minutia> second = test::MovedImpression(rng, f, base);
        // Sorting waits until the second impression has been made, because MovedImpression takes
        // the list in its drawn order.
        test::SortByXDescending(base);
        test::SortByXDescending(second);
        in.ok = Prepare(base, second, variant, in);
    }
    std::size_t k = 0;
    for (auto _ : state) {
        VoteInput &in = inputs[k];
        // The vote only rewrites secondary scores, so every round sees the same input.
        if (in.ok) {
            const AnchorPair anchor = VoteAnchor(GetMatcherTables(), in.a->table, in.a->header.count, in.b->table,
                                                 in.pairs.data(), wide);
            benchmark::DoNotOptimize(anchor);
        }
        benchmark::ClobberMemory();
        // k runs from 0 to 31 and returns to 0, which spreads the time over different pairs
        // instead of one.
        k = (k + 1) % inputs.size();
    }
    state.counters["votes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_VoteAnchor, sector_narrow, NeighbourVariant::kSector, false);
BENCHMARK_CAPTURE(BM_VoteAnchor, sector_wide, NeighbourVariant::kSector, true);
BENCHMARK_CAPTURE(BM_VoteAnchor, nearest_narrow, NeighbourVariant::kNearest, false);
BENCHMARK_CAPTURE(BM_VoteAnchor, nearest_wide, NeighbourVariant::kNearest, true);

}  // namespace
}  // namespace tavrin
