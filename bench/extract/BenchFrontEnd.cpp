// The extraction front end on a 500 x 500 image: every stage of image preparation,
// orientation and singular points, and the whole run as far as it is wired. The image is a
// real fingerprint centred on a white 500 x 500 canvas when the data sets are present, else
// a synthetic loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/TestData.h"
#include "common/BoxMean.h"
#include "extract/BuildForegroundMask.h"
#include "extract/CoreDirection.h"
#include "extract/EstimateBlockDirection.h"
#include "extract/EstimatePixelOrientation.h"
#include "extract/ExtractTestUtil.h"
#include "extract/ExtractorState.h"
#include "extract/FindSingularPoints.h"
#include "extract/MajorityFill.h"
#include "extract/MarkUnreliable.h"
#include "extract/NormaliseContrast.h"
#include "extract/PadImage.h"
#include "extract/PrepareImage.h"
#include "extract/QuantiseDirections.h"
#include "extract/RunExtraction.h"
#include "extract/SmoothBlockDirection.h"
#include "extract/SubsampleByTwo.h"

namespace tavrin {
namespace {

constexpr int kSide = 500;

// The real image is used only if it can be read and fits the canvas in both directions. Otherwise,
// and when there is no data directory, the synthetic loop is returned, so the benchmarks have an
// input on any machine.
test::Image LoadInput() {
    const std::string dir = test::DataDir();
    if (!dir.empty()) {
        io::GreyImage real;
        std::string error;
        if (io::ReadImage(dir + "/fvc2002_db1_b/101_1.pgm", real, error) && real.width <= kSide && real.height <= kSide) {
            test::Image img(kSide, kSide, 255);
            // Halving the spare space centres the image: one of 388 x 374 pixels would start at
            // column 56, row 63. An odd remainder leaves the extra white line on the right or at
            // the bottom.
            const int x0 = (kSide - real.width) / 2, y0 = (kSide - real.height) / 2;
            for (int y = 0; y < real.height; ++y)
                for (int x = 0; x < real.width; ++x) img.at(x0 + x, y0 + y) = real.pixels[y * real.width + x];
            return img;
        }
    }
    return test::LoopRidges(kSide, kSide, 250, 230, 9.0);
}

// The maps of one run, captured once, as inputs of the single-stage benchmarks.
struct FrontEnd {
    test::Image input;
    ExtractorState state;
    test::RecordingObserver seen;
    // Runs the whole extraction once with the recording observer, whose maps the single-stage
    // benchmarks then fetch by stage name. The 400 given to ConfigureExtractor is also the size of
    // the output buffer, so the two must change together.
    FrontEnd() : input(LoadInput()) {
        ConfigureExtractor(state, kSide, kSide, 500, 400);
        std::vector<std::uint8_t> out(400);
        std::int32_t length = 0;
        RunExtraction(state, input.pixels.data(), out.data(), &length, &seen);
    }
    // The name must be one that the run reported, because the result of Find is dereferenced
    // directly.
    const test::RecordedStage &Stage(const char *name) const { return *seen.Find(name); }
    ExtractionGeometry geometry() const { return state.geometry; }
};

// Built on the first call and shared from then on. Callers fetch it before their timed loop, so
// the extraction in the constructor is not counted in their figures.
const FrontEnd &Inputs() {
    static const FrontEnd frontEnd;
    return frontEnd;
}

void BM_BoxMean(benchmark::State &st) {
    const test::Image &in = Inputs().input;
    test::Image out(kSide, kSide);
    for (auto _ : st) {
        BoxMean(in.view(), out.map(), static_cast<int>(st.range(0)));
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_BoxMean)->Arg(1)->Arg(5)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_BuildForegroundMask(benchmark::State &st) {
    const test::Image &in = Inputs().input;
    test::Image mask(kSide, kSide);
    for (auto _ : st) {
        BuildForegroundMask(in.view(), mask.map());
        benchmark::DoNotOptimize(mask.pixels.data());
    }
}
BENCHMARK(BM_BuildForegroundMask)->Unit(benchmark::kMicrosecond);

void BM_MajorityFill(benchmark::State &st) {
    test::Image mask(kSide, kSide, 0);
    // Rectangles of 40 x 30 pixels are set where their column and row numbers add up to a multiple
    // of three, which gives diagonal steps covering about a third of the map. Pixel (80, 30) lies
    // in column 2, row 1, sum 3, and is set; pixel (40, 0) has sum 1 and is clear.
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) mask.at(x, y) = ((x / 40 + y / 30) % 3) == 0;
    test::Image work = mask;
    for (auto _ : st) {
        // The fill changes its map, so each pass starts from the pattern again. The copy of
        // 250,000 bytes is part of the measured time.
        work.pixels = mask.pixels;
        MajorityFill(work.map(), 12);
        benchmark::DoNotOptimize(work.pixels.data());
    }
}
BENCHMARK(BM_MajorityFill)->Unit(benchmark::kMicrosecond);

// Arg 0: every pixel fingerprint; 1: the input's own foreground mask, whose background the
// normalisation passes over.
void BM_NormaliseContrast(benchmark::State &st) {
    const test::Image &in = Inputs().input;
    test::Image mask(kSide, kSide, 0), out(kSide, kSide);
    // Zero in the mask means fingerprint, so for argument 0 the freshly cleared mask already
    // covers the whole image. For argument 1 the mask is built here, ahead of the loop, and its
    // cost is not measured.
    if (st.range(0) != 0) BuildForegroundMask(in.view(), mask.map());
    for (auto _ : st) {
        NormaliseContrast(out.map(), in.view(), mask.view());
        benchmark::DoNotOptimize(out.pixels.data());
    }
}
BENCHMARK(BM_NormaliseContrast)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PrepareImage(benchmark::State &st) {
    const ExtractionGeometry g = Inputs().geometry();
    test::Image work(kSide, kSide), mask(g.halfWidth(), g.halfHeight());
    for (auto _ : st) {
        // Both maps are passed as writable, so both are reset to the same start for each pass: the
        // raw image, and a half-size mask filled with ones. These resets are timed along with the
        // stage.
        work.pixels = Inputs().input.pixels;
        std::fill(mask.pixels.begin(), mask.pixels.end(), 1);
        PrepareImage(work.map(), mask.map(), g);
        benchmark::DoNotOptimize(work.pixels.data());
    }
}
BENCHMARK(BM_PrepareImage)->Unit(benchmark::kMicrosecond);

void BM_PadAndSubsample(benchmark::State &st) {
    const ExtractorState &s = Inputs().state;
    // The shared state is const, so the flag is set on a private copy. The geometry still comes
    // from the shared state and is the same in both.
    ExtractorState configured = s;
    configured.configured = 1;
    const ExtractionGeometry &g = s.geometry;
    test::Image padded(g.paddedWidth, g.paddedHeight), half(g.halfWidth(), g.halfHeight());
    for (auto _ : st) {
        // The two stages are timed as one step: the padded image written by the first is the input
        // that the second reduces to half size.
        PadImage(Inputs().input.view(), padded.map(), configured);
        SubsampleByTwo(padded.view(), half.map());
        benchmark::DoNotOptimize(half.pixels.data());
    }
}
BENCHMARK(BM_PadAndSubsample)->Unit(benchmark::kMicrosecond);

// The pixel orientation of the first pass (with the foreground mask) and of the second.
void BM_EstimatePixelOrientation(benchmark::State &st) {
    const FrontEnd &f = Inputs();
    const test::RecordedStage &prepared = f.Stage("prepared");
    const test::RecordedStage &mask = f.Stage("foreground-mask");
    // The recorded mask is already at half size, so its dimensions serve for the subsampled image
    // and the orientation codes too.
    test::Image half(mask.width, mask.height), codes(mask.width, mask.height);
    const bool masked = st.range(0) != 0;
    for (auto _ : st) {
        // The half-size image is handed over as a writable map, so it is made afresh from the
        // prepared image on each pass. The subsampling and the clearing of the codes therefore
        // count towards the time.
        SubsampleByTwo(prepared.view(), half.map());
        std::fill(codes.pixels.begin(), codes.pixels.end(), 0);
        // A default-constructed map stands for no mask, which is the case of the second pass.
        EstimatePixelOrientation(half.map(), codes.map(), 6, masked ? mask.view() : ConstByteMap());
        benchmark::DoNotOptimize(codes.pixels.data());
    }
}
BENCHMARK(BM_EstimatePixelOrientation)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_MarkUnreliable(benchmark::State &st) {
    const FrontEnd &f = Inputs();
    const test::RecordedStage &rel = f.Stage("reliability-1");
    const test::RecordedStage &codes = f.Stage("pixel-orientation-1");
    test::Image work(codes.width, codes.height);
    for (auto _ : st) {
        // Marks left by one pass would change the input of the next, so the recorded codes are
        // copied back first.
        work.pixels = codes.pixels;
        MarkUnreliable(work.map(), rel.view(), static_cast<int>(st.range(0)));
        benchmark::DoNotOptimize(work.pixels.data());
    }
}
BENCHMARK(BM_MarkUnreliable)->Arg(16)->Arg(12)->Unit(benchmark::kMicrosecond);

void BM_BlockDirection(benchmark::State &st) {
    const FrontEnd &f = Inputs();
    const test::RecordedStage &codes = f.Stage("pixel-orientation-1");
    const ExtractionGeometry g = f.geometry();
    test::Image blocks(g.blockColumns, g.blockRows);
    for (auto _ : st) {
        // Three stages timed together, in the order they depend on each other: the block map is
        // filled from the pixel codes, then smoothed and quantised in place.
        EstimateBlockDirection(codes.view(), blocks.map());
        SmoothBlockDirection(blocks.map());
        QuantiseDirections(blocks.map());
        benchmark::DoNotOptimize(blocks.pixels.data());
    }
}
BENCHMARK(BM_BlockDirection)->Unit(benchmark::kMicrosecond);

void BM_FindSingularPoints(benchmark::State &st) {
    const FrontEnd &f = Inputs();
    const test::RecordedStage &codes = f.Stage("pixel-orientation-1");
    const test::RecordedStage &rel = f.Stage("reliability-1");
    SingularPoints record;
    for (auto _ : st) {
        FindSingularPoints(codes.view(), rel.view(), record);
        // The core position is in full-size pixels while the codes are at half size, hence the
        // shift: row 231 becomes row 115. Without a core this step is skipped, so the time depends
        // on the input image.
        if (record.HasCore()) record.coreDirection = CoreDirection(codes.view(), record.coreRow >> 1, record.coreColumn >> 1);
        benchmark::DoNotOptimize(&record);
    }
}
BENCHMARK(BM_FindSingularPoints)->Unit(benchmark::kMicrosecond);

// Times the gap before each stage report of a run: the time of the stages that end at that
// report (the observer's own cost is a clock read per report).
class StageClock : public StageObserver {
public:
    // Must be called just before each run; otherwise the first stage reported would also be
    // charged with the time since the last report of the previous run.
    void Start() { last_ = std::chrono::steady_clock::now(); }
    void OnStage(const StageReport &r) override {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
        // A linear search keeps the stages in the order of their first report. A name seen before,
        // in this run or an earlier one, adds to its existing total.
        auto it = std::find_if(totals_.begin(), totals_.end(), [&](const auto &e) { return e.first == r.name; });
        if (it == totals_.end()) totals_.emplace_back(r.name, ms);
        else it->second += ms;
        // The clock is read again after the bookkeeping, so that the search and the string
        // handling are not charged to the next stage.
        last_ = std::chrono::steady_clock::now();
    }
    const std::vector<std::pair<std::string, double>> &Totals() const { return totals_; }

private:
    std::chrono::steady_clock::time_point last_;
    std::vector<std::pair<std::string, double>> totals_;
};

// The whole run, each iteration reporting to the clock when one is given.
void RunWholeExtraction(benchmark::State &st, StageClock *clock) {
    const FrontEnd &f = Inputs();
    // The run needs a state it can write to, so it cannot use the shared const one. It is
    // configured once, outside the loop, and reused by all iterations.
    ExtractorState state;
    ConfigureExtractor(state, kSide, kSide, 500, 400);
    std::vector<std::uint8_t> out(400);
    std::int32_t length = 0;
    for (auto _ : st) {
        if (clock) clock->Start();
        benchmark::DoNotOptimize(RunExtraction(state, f.input.pixels.data(), out.data(), &length, clock));
    }
}

// The whole run: every stage wired into the driver.
void BM_ExtractionRun(benchmark::State &st) { RunWholeExtraction(st, nullptr); }
BENCHMARK(BM_ExtractionRun)->Unit(benchmark::kMillisecond);

// The whole run with each stage's share as a counter (milliseconds per run), for the per-stage
// table; the run's own time is BM_ExtractionRun's.
void BM_ExtractionStages(benchmark::State &st) {
    // The clock is local, so each time the library calls this function, with whatever iteration
    // count, the totals start from nothing.
    StageClock clock;
    RunWholeExtraction(st, &clock);
    // The totals are sums over all iterations, and kAvgIterations divides them by the iteration
    // count: 300 ms gathered over 100 runs is shown as 3.
    for (const auto &[name, ms] : clock.Totals())
        st.counters[name] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ExtractionStages)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
