// Comparisons per second for templates extracted from the real fingerprint images (when the
// data sets are present): every pair of impressions of one finger, and the first impressions
// of every pair of different fingers, within each single-finger data set, in both
// neighbourhood variants. The mean minutia count of the templates is reported beside the rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "match/CompareTemplates.h"
#include "match/DecodeForMatching.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

// The pairs hold indexes into templates, not pointers, so they stay valid while that vector grows.
struct RealPairs {
    std::vector<std::vector<std::uint8_t>> templates;
    std::vector<std::pair<int, int>> genuine, impostor;
    double meanMinutiae = 0;
};

// Built on the first call and shared by all four benchmarks, so the images are extracted once.
// Without a data directory both pair lists stay empty.
const RealPairs &Pairs() {
    static const RealPairs pairs = [] {
        RealPairs p;
        if (test::DataDir().empty()) return p;
        long minutiae = 0;
        for (const std::string &set : test::FingerDataSets()) {
            // Starts empty for each data set, so no pair joins templates from two sets.
            std::vector<std::pair<int, int>> made;  // (finger, template index) in image order
            for (const test::DataImage &img : test::ListDataSet(set)) {
                io::GreyImage image;
                std::string error;
                if (!io::ReadImage(img.path, image, error)) continue;
                ExtractorState state;
                ConfigureExtractor(state, image.width, image.height, 500, 400);
                std::vector<std::uint8_t> out(400);
                std::int32_t length = 0;
                const std::int32_t r = RunExtraction(state, image.pixels.data(), out.data(), &length);
                MatchHeader header;
                MatchMinutia table[MatcherParams::kMaxMinutiae];
                // Only templates that were extracted with result 0 and can be decoded are kept, so
                // the timed loop compares complete templates. The decoding also supplies the
                // minutia count for the mean.
                if (r != 0 || DecodeForMatching(out.data(), header, table) != kDecodeOk) continue;
                minutiae += header.count;
                // The current size is the index that the template gets in the next line, so this
                // must come before the push.
                made.emplace_back(img.finger, static_cast<int>(p.templates.size()));
                p.templates.push_back(std::move(out));
            }
            // Looks only at the entry before, so it relies on the images of a finger following one
            // another. The first entry is the first template kept, which need not be the finger's
            // first image if that one failed.
            auto firstOfFinger = [&made](std::size_t k) { return k == 0 || made[k - 1].first != made[k].first; };
            for (std::size_t a = 0; a < made.size(); ++a)
                for (std::size_t b = a + 1; b < made.size(); ++b) {
                    // With fingers 1, 1, 2, 2 as templates 0 to 3, the genuine pairs are (0, 1)
                    // and (2, 3), and the only impostor pair is (0, 2).
                    if (made[a].first == made[b].first) p.genuine.emplace_back(made[a].second, made[b].second);
                    else if (firstOfFinger(a) && firstOfFinger(b)) p.impostor.emplace_back(made[a].second, made[b].second);
                }
        }
        // The test avoids dividing by zero when no template was kept.
        if (!p.templates.empty()) p.meanMinutiae = static_cast<double>(minutiae) / static_cast<double>(p.templates.size());
        return p;
    }();
    return pairs;
}

void BM_CompareReal(benchmark::State &state, NeighbourVariant variant, bool sameFinger) {
    const RealPairs &p = Pairs();
    const std::vector<std::pair<int, int>> &list = sameFinger ? p.genuine : p.impostor;
    if (list.empty()) {
        state.SkipWithError("real fingerprint images not found (set TAVRIN_DATA_DIR or place ../shared/data beside the project)");
        return;
    }
    std::size_t k = 0;
    for (auto _ : state) {
        int score = 0, pairs = 0;
        const auto &[a, b] = list[k];
        benchmark::DoNotOptimize(RunComparison(p.templates[a].data(), p.templates[b].data(), variant, score, pairs, nullptr));
        benchmark::DoNotOptimize(score);
        // The pairs take turns, so the rate is a mix of cheap and expensive ones.
        k = (k + 1) % list.size();
    }
    state.counters["comparisons/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pairs"] = static_cast<double>(list.size());
    // The mean over all kept templates, whatever number of pairs each is in; it is the same for
    // all four benchmarks.
    state.counters["mean minutiae"] = p.meanMinutiae;
}

BENCHMARK_CAPTURE(BM_CompareReal, sector_same_finger, NeighbourVariant::kSector, true);
BENCHMARK_CAPTURE(BM_CompareReal, sector_other_finger, NeighbourVariant::kSector, false);
BENCHMARK_CAPTURE(BM_CompareReal, nearest_same_finger, NeighbourVariant::kNearest, true);
BENCHMARK_CAPTURE(BM_CompareReal, nearest_other_finger, NeighbourVariant::kNearest, false);

}  // namespace
}  // namespace tavrin
