// Rank-1 identification on the real collections (run once per configuration; the counters are
// the measurement): impressions 1..k of every finger enrolled (k = 1, 2, 3), the later
// impressions as probes, one gallery per data set and one of all sets together; and what the
// CC-vector prefilter costs in rank-1 rate when it keeps only a share of the gallery.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "BenchGalleryData.h"
#include "search/Gallery.h"

namespace tavrin::bench {
namespace {

// Measures how often the first candidate of an identification is the right finger, and how many
// templates were compared to find it. RankOne does the whole experiment: it splits the usable
// templates into enrolled ones and probes, fills a temporary gallery, identifies each probe and
// sums up in an Outcome. The two benchmarks only choose its arguments, and Report turns the sums
// into counters.
struct Outcome {
    int probes = 0;
    int rankOne = 0;
    double compared = 0;  // mean impressions compared per probe
};

// set empty: every set together. Probes: impressions firstProbe..8.
Outcome RankOne(const std::string &set, int enrolled, int firstProbe, int prefilterPercent) {
    Outcome out;
    // The process id keeps the databases of two runs at the same time apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrin_gallery_accuracy_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "g.db").string();
    // Calls within one process share this path, so a file left by an earlier call is removed
    // before the gallery is opened.
    std::filesystem::remove(file);
    {
        // The gallery lives in an inner block so that it is destroyed before its directory is
        // deleted below.
        search::Gallery g;
        std::string error;
        if (g.Open(file, true, false, error) != search::GalleryResult::kOk) return out;
        std::vector<search::StoredImpression> items;
        std::vector<const RealTemplate *> probes;
        for (const RealTemplate *t : UsableTemplates()) {
            if (!set.empty() && t->set != set) continue;
            // With enrolled = 2 and firstProbe = 4, impressions 1 and 2 go into the gallery, 3 is
            // used for neither, and 4 onwards are probes.
            if (t->impression <= enrolled) {
                search::StoredImpression s;
                // The set is part of the name because finger numbers can repeat between sets; the
                // hit test below builds the same string, so both must change together.
                s.subjectName = t->set + "/" + std::to_string(t->finger);
                s.impression = t->impression;
                s.quality = t->quality;
                s.feature = t->feature;
                s.record.assign(1, 0);
                items.push_back(std::move(s));
            } else if (t->impression >= firstProbe) {
                probes.push_back(t);
            }
        }
        if (g.EnrollMany(items) != search::GalleryResult::kOk) return out;
        search::IdentifyRequest request;
        request.maxCandidates = 1;
        request.prefilterPercent = prefilterPercent;
        double compared = 0;
        for (const RealTemplate *p : probes) {
            search::SampleTemplate probe;
            probe.feature = p->feature;
            std::vector<search::Candidate> top;
            std::int64_t n = 0;
            // A failed identification counts neither as a probe nor as a miss; an empty candidate
            // list from a successful one does count as a miss.
            if (g.Identify(request, probe, top, n) != search::GalleryResult::kOk) continue;
            ++out.probes;
            compared += static_cast<double>(n);
            out.rankOne += !top.empty() && top[0].subject == p->set + "/" + std::to_string(p->finger);
        }
        out.compared = out.probes ? compared / out.probes : 0;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return out;
}

void Report(benchmark::State &state, const Outcome &o) {
    state.counters["probes"] = o.probes;
    state.counters["rank1 %"] = o.probes ? 100.0 * o.rankOne / o.probes : 0;
    state.counters["compared/probe"] = o.compared;
}

void BM_RankOne(benchmark::State &state, const std::string &set) {
    if (UsableTemplates().empty()) {
        state.SkipWithError("real fingerprint images not found");
        return;
    }
    const int enrolled = static_cast<int>(state.range(0));
    const bool fixedProbes = state.range(1) != 0;  // impressions 4..8 for every k
    Outcome o;
    // For k = 1 the probes start at impression 2, or at 4 when fixed. Fixed probes let the rates
    // for different k be compared on the same images.
    for (auto _ : state) o = RankOne(set, enrolled, fixedProbes ? 4 : enrolled + 1, 0);
    Report(state, o);
}

void BM_Prefilter(benchmark::State &state) {
    if (UsableTemplates().empty()) {
        state.SkipWithError("real fingerprint images not found");
        return;
    }
    Outcome o;
    // Argument 0 repeats the all_sets run of BM_RankOne with k = 1 and free probes, which is the
    // baseline for the other percentages.
    for (auto _ : state) o = RankOne("", 1, 2, static_cast<int>(state.range(0)));
    Report(state, o);
}

void RankArgs(benchmark::internal::Benchmark *b) {
    for (const int k : {1, 2, 3})
        for (const int fixed : {0, 1}) b->Args({k, fixed});
}

// One iteration is enough, since the counters matter and not the time; more would repeat the whole
// enrolment and search.
BENCHMARK_CAPTURE(BM_RankOne, all_sets, std::string())->Apply(RankArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankOne, fvc2000_db1_b, std::string("fvc2000_db1_b"))->Apply(RankArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankOne, fvc2002_db1_b, std::string("fvc2002_db1_b"))->Apply(RankArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankOne, fvc2002_db2_b, std::string("fvc2002_db2_b"))->Apply(RankArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RankOne, fvc2002_db3_b, std::string("fvc2002_db3_b"))->Apply(RankArgs)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prefilter)->Arg(0)->Arg(90)->Arg(70)->Arg(50)->Arg(30)->Arg(20)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin::bench
