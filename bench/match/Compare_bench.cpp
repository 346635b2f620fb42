// Comparisons per second for typical 40-minutia templates: a second impression of the same
// finger (the expensive case, pairs grow) and an unrelated finger, in both neighbourhood
// variants.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "match/MatchTestUtil.h"
#include "match/CompareTemplates.h"

namespace tavrin {
namespace {

// Entries with the same index in a and b form one comparison.
struct TemplatePairs {
    std::vector<std::vector<std::uint8_t>> a, b;
};

TemplatePairs MakePairs(bool sameFinger) {
    // The fixed seed gives the same templates on every run, so both neighbourhood variants are
    // timed on the same pairs.
    std::mt19937 rng(4242);
    TemplatePairs p;
    for (int k = 0; k < 64; ++k) {
        const test::FingerModel f = test::RandomFingerModel(rng);
        std::vector<Minutia> base = test::FingerMinutiae(rng, f, 40);
        // The same finger gives a moved impression derived from the base minutiae; the other case
        // draws a second finger model and takes 40 minutiae from that.
        std::vector<Minutia> second = sameFinger ? test::MovedImpression(rng, f, base)
                                                 : test::FingerMinutiae(rng, test::RandomFingerModel(rng), 40);
        test::SortByXDescending(base);
        test::SortByXDescending(second);
        p.a.push_back(test::MakeTemplate(base, kCapacity400, 150, 200));
        p.b.push_back(test::MakeTemplate(second, kCapacity400, 150, 200));
    }
    return p;
}

void BM_Compare(benchmark::State &state, NeighbourVariant variant, bool sameFinger) {
    // The templates are made before the loop, so only the comparison is timed.
    const TemplatePairs p = MakePairs(sameFinger);
    std::size_t k = 0;
    for (auto _ : state) {
        int score = 0, pairs = 0;
        benchmark::DoNotOptimize(RunComparison(p.a[k].data(), p.b[k].data(), variant, score, pairs, nullptr));
        benchmark::DoNotOptimize(score);
        // Going round the 64 pairs keeps the rate from depending on a single pair.
        k = (k + 1) % p.a.size();
    }
    // kIsRate divides the iteration count by the elapsed time, which gives comparisons per second.
    state.counters["comparisons/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Compare, sector_same_finger, NeighbourVariant::kSector, true);
BENCHMARK_CAPTURE(BM_Compare, sector_other_finger, NeighbourVariant::kSector, false);
BENCHMARK_CAPTURE(BM_Compare, nearest_same_finger, NeighbourVariant::kNearest, true);
BENCHMARK_CAPTURE(BM_Compare, nearest_other_finger, NeighbourVariant::kNearest, false);

}  // namespace
}  // namespace tavrin
