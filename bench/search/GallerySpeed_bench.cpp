// Speed of the gallery: comparisons per second of prepared sides against FCD_CompareTwo on
// the same pairs (both roles, as identification compares them), identification of one probe
// against galleries of 10 000 and 100 000 templates on 1..all threads, and the time and
// memory of opening a gallery of 100 000 templates. The galleries are made from the real
// templates by rigid moves and jitter (BenchGalleryData.h) and written to a temporary
// database once per run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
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
    std::vector<PreparedSide> gallerySides;          // the first kCompared, prepared
    std::vector<PreparedSide> probeSides;
    std::mt19937 rng;  // continues the sequence of the generated templates
    std::filesystem::path dir;
    std::map<std::size_t, std::string> files;  // gallery size -> database file
    ~Data() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

// The comparison benchmarks need only the first templates; the databases are written when a
// benchmark first asks for them (so that a run of some benchmarks stays short).
constexpr std::size_t kCompared = 2000;

Data &Shared() {
    static Data d = [] {
        Data data;
        const std::vector<const RealTemplate *> base = UsableTemplates();
        if (base.empty()) return data;
        for (const RealTemplate *t : base)
            if (t->impression == 2) data.probes.push_back(t->feature);
        data.probeSides.resize(data.probes.size());
        for (std::size_t k = 0; k < data.probes.size(); ++k) PrepareSide(data.probes[k].data(), true, data.probeSides[k]);
        std::mt19937 rng(1234);
        std::uniform_int_distribution<std::size_t> pick(0, base.size() - 1);
        for (std::size_t k = 0; k < kCompared; ++k) data.gallery.push_back(MovedTemplate(base[pick(rng)]->feature, rng));
        data.gallerySides.resize(kCompared);
        for (std::size_t k = 0; k < kCompared; ++k) PrepareSide(data.gallery[k].data(), false, data.gallerySides[k]);
        data.rng = rng;
        return data;
    }();
    return d;
}

// The database file of the first `size` templates, written on first use ("" on failure).
std::string GalleryFile(Data &data, std::size_t size) {
    if (data.files.count(size)) return data.files[size];
    const std::vector<const RealTemplate *> base = UsableTemplates();
    std::uniform_int_distribution<std::size_t> pick(0, base.size() - 1);
    while (data.gallery.size() < size) data.gallery.push_back(MovedTemplate(base[pick(data.rng)]->feature, data.rng));
    if (data.dir.empty()) {
        data.dir = std::filesystem::temp_directory_path() / ("tavrin_gallery_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(data.dir);
    }
    const std::string file = (data.dir / (std::to_string(size) + ".db")).string();
    search::Gallery g;
    std::string error;
    if (g.Open(file, true, false, error) != search::GalleryResult::kOk) return data.files[size] = "";
    std::vector<search::StoredImpression> items(size);
    for (std::size_t k = 0; k < size; ++k) {
        items[k].subjectName = std::to_string(k);  // (a prefix trips a false warning of GCC 12)
        items[k].finger = 1;
        items[k].impression = 1;
        items[k].quality = 60;
        items[k].feature = data.gallery[k];
        items[k].record.assign(1, 0);  // not needed here
    }
    return data.files[size] = g.EnrollMany(items) == search::GalleryResult::kOk ? file : "";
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
        const std::string file = GalleryFile(d, size);
        if (file.empty() || g->Open(file, false, true, error) != search::GalleryResult::kOk) {
            state.SkipWithError("the benchmark gallery could not be made");
            return;
        }
    }
    search::IdentifyRequest request;
    request.threads = threads;
    request.prefilterPercent = static_cast<int>(state.range(2));
    // The same four probes in every iteration and configuration, so rates compare.
    std::vector<search::SampleTemplate> probes(4);
    for (std::size_t k = 0; k < probes.size(); ++k) probes[k].feature = d.probes[(k * 7) % d.probes.size()];
    std::int64_t compared = 0;
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        for (const search::SampleTemplate &probe : probes) {
            std::vector<search::Candidate> out;
            std::int64_t n = 0;
            g->Identify(request, probe, out, n);
            compared += n;
            benchmark::DoNotOptimize(out.data());
        }
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["templates/s"] = benchmark::Counter(static_cast<double>(compared), benchmark::Counter::kIsRate);
    // Templates per second of processor time over all threads: flat when the threads add no
    // overhead of their own, whatever else loads the machine.
    state.counters["templates/cpu-s"] = cpuSeconds > 0 ? static_cast<double>(compared) / cpuSeconds : 0;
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
BENCHMARK(BM_Identify)->Apply(IdentifyArgs)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Opening the gallery of 100 000 templates through the C interface: reading, decoding and
// neighbourhoods on every core; and the memory the prepared templates hold.
void BM_OpenGallery(benchmark::State &state) {
    Data &d = Shared();
    if (!Ready(state, d)) return;
    const std::string file = GalleryFile(d, kLargest);
    if (file.empty()) {
        state.SkipWithError("the benchmark gallery could not be made");
        return;
    }
    search::Gallery::MemoryUse memory;
    for (auto _ : state) {
        auto g = std::make_unique<search::Gallery>();
        std::string error;
        if (g->Open(file, false, true, error) != search::GalleryResult::kOk) {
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
