// Speed of the gallery: comparisons per second of prepared sides against FCD_CompareTwo on
// the same pairs (both roles, as identification compares them), identification of one probe
// against galleries of 10 000 and 100 000 templates on 1..all threads, and the time and
// memory of opening a gallery of 100 000 templates. The galleries are made from the real
// templates by rigid moves and jitter (BenchGalleryData.h) and written to a temporary
// database once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "BenchGalleryData.h"
#include "match/PreparedSide.h"
#include "search/Gallery.h"
#include "tavrin.h"
#include "tavrin_gallery.h"

namespace tavrin::bench {
namespace {

constexpr std::size_t kLargest = 100000;

struct Data {
    std::vector<std::vector<std::uint8_t>> gallery;  // kLargest generated templates
    std::vector<std::vector<std::uint8_t>> probes;   // real templates of second impressions
    std::vector<PreparedSide> gallerySides;          // the first 10 000, prepared
    std::vector<PreparedSide> probeSides;
    std::filesystem::path dir;
    std::map<std::size_t, std::string> files;  // gallery size -> database file
    ~Data() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Data &Shared() {
    static Data d = [] {
        Data data;
        const std::vector<const RealTemplate *> base = UsableTemplates();
        if (base.empty()) return data;
        std::mt19937 rng(1234);
        std::uniform_int_distribution<std::size_t> pick(0, base.size() - 1);
        for (std::size_t k = 0; k < kLargest; ++k) data.gallery.push_back(MovedTemplate(base[pick(rng)]->feature, rng));
        for (const RealTemplate *t : base)
            if (t->impression == 2) data.probes.push_back(t->feature);
        data.gallerySides.resize(10000);
        for (std::size_t k = 0; k < data.gallerySides.size(); ++k) PrepareSide(data.gallery[k].data(), false, data.gallerySides[k]);
        data.probeSides.resize(data.probes.size());
        for (std::size_t k = 0; k < data.probes.size(); ++k) PrepareSide(data.probes[k].data(), true, data.probeSides[k]);
        data.dir = std::filesystem::temp_directory_path() / ("tavrin_gallery_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(data.dir);
        for (const std::size_t size : {std::size_t{10000}, kLargest}) {
            const std::string file = (data.dir / ("g" + std::to_string(size) + ".db")).string();
            search::Gallery g;
            std::string error;
            if (g.Open(file, true, false, error) != search::GalleryResult::kOk) continue;
            std::vector<search::StoredImpression> items(size);
            for (std::size_t k = 0; k < size; ++k) {
                items[k].subjectName = "g" + std::to_string(k);
                items[k].finger = 1;
                items[k].impression = 1;
                items[k].quality = 60;
                items[k].feature = data.gallery[k];
                items[k].record.assign(1, 0);  // not needed here
            }
            if (g.EnrollMany(items) == search::GalleryResult::kOk) data.files[size] = file;
        }
        return data;
    }();
    return d;
}

bool Ready(benchmark::State &state, Data &d) {
    if (d.probes.empty()) {
        state.SkipWithError("real fingerprint images not found (set TAVRIN_DATA_DIR or place ../shared/data beside the project)");
        return false;
    }
    return true;
}

// Pair k: probe k mod P against gallery template k / 2 mod G, probe first on even k.
void BM_FcdCompareTwo(benchmark::State &state) {
    Data &d = Shared();
    if (!Ready(state, d)) return;
    std::size_t k = 0;
    for (auto _ : state) {
        const auto &p = d.probes[(k / 2) % d.probes.size()];
        const auto &g = d.gallery[(k / 2) % d.gallerySides.size()];
        std::int32_t score = 0, pairs = 0;
        benchmark::DoNotOptimize(k % 2 ? FCD_CompareTwo(g.data(), p.data(), &score, &pairs)
                                       : FCD_CompareTwo(p.data(), g.data(), &score, &pairs));
        ++k;
    }
    state.counters["comparisons/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FcdCompareTwo);

void BM_PreparedCompare(benchmark::State &state) {
    Data &d = Shared();
    if (!Ready(state, d)) return;
    std::size_t k = 0;
    for (auto _ : state) {
        const PreparedSide &p = d.probeSides[(k / 2) % d.probeSides.size()];
        const PreparedSide &g = d.gallerySides[(k / 2) % d.gallerySides.size()];
        int score = 0, pairs = 0;
        benchmark::DoNotOptimize(k % 2 ? ComparePrepared(g, p, score, pairs) : ComparePrepared(p, g, score, pairs));
        ++k;
    }
    state.counters["comparisons/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreparedCompare);

// One identification per iteration (every gallery template compared with the role swap
// rule: two matcher runs for a pair that does not pass the level).
void BM_Identify(benchmark::State &state) {
    Data &d = Shared();
    if (!Ready(state, d)) return;
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    static std::map<std::size_t, std::unique_ptr<search::Gallery>> open;
    auto &g = open[size];
    if (!g) {
        g = std::make_unique<search::Gallery>();
        std::string error;
        if (!d.files.count(size) || g->Open(d.files[size], false, true, error) != search::GalleryResult::kOk) {
            state.SkipWithError("the benchmark gallery could not be made");
            return;
        }
    }
    search::IdentifyRequest request;
    request.threads = threads;
    request.prefilterPercent = static_cast<int>(state.range(2));
    std::size_t k = 0;
    std::int64_t compared = 0;
    for (auto _ : state) {
        search::SampleTemplate probe;
        probe.feature = d.probes[k++ % d.probes.size()];
        std::vector<search::Candidate> out;
        std::int64_t n = 0;
        g->Identify(request, probe, out, n);
        compared += n;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["templates/s"] = benchmark::Counter(static_cast<double>(compared), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
    state.counters["prefilter %"] = static_cast<double>(state.range(2));
}
void IdentifyArgs(benchmark::internal::Benchmark *b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (const int size : {10000, 100000})
        for (const int t : {1, 2, 4, 8, cores})
            if (t <= cores) b->Args({size, t, 0});
    // The prefilter on every core: the share kept, 10 000 templates' worth of work or less.
    for (const int percent : {50, 20, 10}) b->Args({100000, cores, percent});
}
BENCHMARK(BM_Identify)->Apply(IdentifyArgs)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Opening the gallery of 100 000 templates through the C interface: reading, decoding and
// neighbourhoods on every core; and the memory the prepared templates hold.
void BM_OpenGallery(benchmark::State &state) {
    Data &d = Shared();
    if (!Ready(state, d)) return;
    if (!d.files.count(kLargest)) {
        state.SkipWithError("the benchmark gallery could not be made");
        return;
    }
    search::Gallery::MemoryUse memory;
    for (auto _ : state) {
        auto g = std::make_unique<search::Gallery>();
        std::string error;
        if (g->Open(d.files[kLargest], false, true, error) != search::GalleryResult::kOk) {
            state.SkipWithError("open failed");
            return;
        }
        state.PauseTiming();
        memory = g->Memory();
        g.reset();
        state.ResumeTiming();
    }
    double minutiae = 0;
    for (const auto &t : d.gallery) minutiae += t[kOffCount];
    state.counters["templates"] = static_cast<double>(kLargest);
    state.counters["mean minutiae"] = minutiae / static_cast<double>(kLargest);
    state.counters["prepared bytes/template"] = static_cast<double>(memory.prepared) / static_cast<double>(kLargest);
    state.counters["held bytes/template"] = static_cast<double>(memory.total) / static_cast<double>(kLargest);
}
BENCHMARK(BM_OpenGallery)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavrin::bench
