// Speed of the minutiae stages: thinning, minutia detection, the reference point and the
// encoder, on the binary ridge map of a real image (through the front end) when the data
// sets are present, and on a synthetic 500 x 500 ridge pattern.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"
#include "minutiae/DetectMinutiae.h"
#include "minutiae/FindReferencePoint.h"
#include "minutiae/ThinRidges.h"
#include "template/EncodeTemplate.h"

namespace tavrin {
namespace {

// The input shared by the benchmarks below. The binary map has the padded size, mask and
// reliability have half the image size, and blocks has one entry per block. While ok is false
// there is no usable map and the benchmarks skip.
struct BinaryScene {
    ExtractionGeometry g;
    std::vector<std::uint8_t> binary, mask, reliability, blocks;
    SingularPoints singular;
    bool ok = false;
};

// Notes where the mask, reliability and block class maps are as their stages report them, and
// copies all of them when the binary map arrives. This relies on those three being reported before
// "binary" and on their memory staying valid until then; the copies hold what the maps contain at
// that moment.
class Capture : public StageObserver {
public:
    explicit Capture(BinaryScene &s) : s_(s) {}
    void OnStage(const StageReport &r) override {
        const std::string name = r.name;
        if (name == "foreground-mask") mask_ = r.map;
        else if (name == "reliability-2") reliability_ = r.map;
        else if (name == "block-class") blocks_ = r.map;
        else if (name == "binary") {
            // The scene needs copies of its own, because it outlives the extractor state and the
            // image of the run.
            s_.binary.assign(r.map.data, r.map.data + r.map.size());
            s_.mask.assign(mask_.data, mask_.data + mask_.size());
            s_.reliability.assign(reliability_.data, reliability_.data + reliability_.size());
            s_.blocks.assign(blocks_.data, blocks_.data + blocks_.size());
            s_.ok = true;
        }
    }

private:
    BinaryScene &s_;
    ConstByteMap mask_, reliability_, blocks_;
};

// The first image of the first data set, through the front end up to binarisation.
const BinaryScene &RealScene() {
    // The lambda runs once, on the first call. If there is no data, or the image cannot be read,
    // the scene comes back with ok still false.
    static const BinaryScene scene = [] {
        BinaryScene s;
        if (test::DataDir().empty()) return s;
        const std::vector<std::string> sets = test::FingerDataSets();
        for (const std::string &set : sets) {
            if (set.find("fvc2002_db1") == std::string::npos) continue;
            const std::vector<test::DataImage> images = test::ListDataSet(set);
            if (images.empty()) break;
            io::GreyImage image;
            std::string error;
            if (!io::ReadImage(images.front().path, image, error)) break;
            ExtractorState state;
            ConfigureExtractor(state, image.width, image.height, 500, 400);
            s.g = state.geometry;
            std::vector<std::uint8_t> out(400);
            std::int32_t length = 0;
            Capture capture(s);
            RunExtraction(state, image.pixels.data(), out.data(), &length, &capture);
            s.singular = state.singularPoints;
        }
        return s;
    }();
    return scene;
}

// Concentric ridges about 4 pixels wide with a period of 9 pixels, bent by a slow wave:
// a whorl-like 500 x 500 binary map.
const BinaryScene &SyntheticScene() {
    static const BinaryScene scene = [] {
        BinaryScene s;
        s.g = MakeExtractionGeometry(500, 500);
        const int w = s.g.paddedWidth, h = s.g.paddedHeight;
        // The background is 200 and ridges are 0. The loops below leave a border 8 pixels wide
        // without ridges.
        s.binary.assign(static_cast<std::size_t>(w) * h, 200);
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x) {
                const double dx = x - w / 2.0, dy = y - h / 2.0;
                // The distance from the centre, shifted by at most 3 pixels either way by the
                // wave, so the rings are not perfect circles.
                const double r = std::sqrt(dx * dx + dy * dy) + 3.0 * std::sin(x * 0.05) * std::cos(y * 0.04);
                // The first 4 of every 9 pixels of distance are ridge: r = 20 leaves 2 and is
                // ridge, r = 24 leaves 6 and stays background. From 235 outwards there is no
                // ridge. fmod keeps the sign, so a slightly negative r near the centre also counts
                // as ridge.
                if (r < 235 && std::fmod(r, 9.0) < 4.0) s.binary[static_cast<std::size_t>(y) * w + x] = 0;
            }
        s.mask.assign(static_cast<std::size_t>(s.g.halfWidth()) * s.g.halfHeight(), 0);
        s.reliability.assign(s.mask.size(), 0);
        s.blocks.assign(static_cast<std::size_t>(s.g.blockColumns) * s.g.blockRows, 0);
        // Each direction class from 0 to 7 is given to three blocks in a row: entries 0 to 2 get
        // 0, entries 21 to 23 get 7, and entry 24 starts again at 0.
        for (std::size_t i = 0; i < s.blocks.size(); ++i) s.blocks[i] = static_cast<std::uint8_t>((i / 3) % 8);
        s.ok = true;
        return s;
    }();
    return scene;
}

// Only the scene asked for is built, so running the synthetic cases alone does not need the data
// sets or a front-end run.
const BinaryScene &Scene(int which) { return which == 0 ? SyntheticScene() : RealScene(); }

void SetLabel(benchmark::State &state, const BinaryScene &s) {
    state.SetLabel(std::to_string(s.g.width) + "x" + std::to_string(s.g.height));
}

void BM_ThinRidges(benchmark::State &state) {
    const BinaryScene &s = Scene(static_cast<int>(state.range(0)));
    // SkipWithError returns nothing, so its call can stand in the return statement. Leaving here
    // keeps the empty vectors of a missing scene away from the stage.
    if (!s.ok) return state.SkipWithError("no data");
    std::vector<std::uint8_t> work;
    for (auto _ : state) {
        // Thinning works in place, and a map that is already thin would be a different job, so the
        // binary map is copied back each time. The copy is timed, but after the first pass it
        // reuses the memory of the vector.
        work = s.binary;
        ThinRidges(ByteMap(work.data(), s.g.paddedWidth, s.g.paddedHeight));
        benchmark::DoNotOptimize(work.data());
    }
    SetLabel(state, s);
}

// Prepares the input of the detection outside its timed loop, so that only the detection is
// measured there.
std::vector<std::uint8_t> Thinned(const BinaryScene &s) {
    std::vector<std::uint8_t> work = s.binary;
    ThinRidges(ByteMap(work.data(), s.g.paddedWidth, s.g.paddedHeight));
    return work;
}

void BM_DetectMinutiae(benchmark::State &state) {
    const BinaryScene &s = Scene(static_cast<int>(state.range(0)));
    if (!s.ok) return state.SkipWithError("no data");
    const std::vector<std::uint8_t> thin = Thinned(s);
    std::vector<std::uint8_t> work;
    for (auto _ : state) {
        // Detection also writes to its map, so each pass starts from the same thinned ridges.
        work = thin;
        DetectMinutiae(ByteMap(work.data(), s.g.paddedWidth, s.g.paddedHeight), s.g.blockColumns, s.g.blockRows);
        benchmark::DoNotOptimize(work.data());
    }
    SetLabel(state, s);
}

// Thinning must come before detection, which works on the thin ridges. The result is the starting
// point for both the reference point and the encoder benchmarks.
std::vector<std::uint8_t> Detected(const BinaryScene &s) {
    std::vector<std::uint8_t> work = Thinned(s);
    DetectMinutiae(ByteMap(work.data(), s.g.paddedWidth, s.g.paddedHeight), s.g.blockColumns, s.g.blockRows);
    return work;
}

void BM_FindReferencePoint(benchmark::State &state) {
    const BinaryScene &s = Scene(static_cast<int>(state.range(0)));
    if (!s.ok) return state.SkipWithError("no data");
    const std::vector<std::uint8_t> skeleton = Detected(s);
    // The three views differ in scale: padded pixels, half-size pixels and blocks. All are
    // read-only, so the loop has nothing to restore.
    const ConstByteMap sk(skeleton.data(), s.g.paddedWidth, s.g.paddedHeight);
    const ConstByteMap mask(s.mask.data(), s.g.halfWidth(), s.g.halfHeight());
    const ConstByteMap blocks(s.blocks.data(), s.g.blockColumns, s.g.blockRows);
    for (auto _ : state) {
        // Without the core, so that the centre estimate runs.
        ReferencePoint r = FindReferencePoint(s.g, sk, mask, blocks, SingularPoints{});
        benchmark::DoNotOptimize(r);
    }
    SetLabel(state, s);
}

void BM_EncodeTemplate(benchmark::State &state) {
    const BinaryScene &s = Scene(static_cast<int>(state.range(0)));
    if (!s.ok) return state.SkipWithError("no data");
    std::vector<std::uint8_t> skeleton = Detected(s);
    EncoderInput in;
    in.geometry = s.g;
    // These views point into the scene, which is static and so outlives the loop.
    in.blockDirection = ConstByteMap(s.blocks.data(), s.g.blockColumns, s.g.blockRows);
    in.reliabilityMap = ConstByteMap(s.reliability.data(), s.g.halfWidth(), s.g.halfHeight());
    std::vector<std::uint8_t> out(400);
    int n = 0;
    for (auto _ : state) {
        n = EncodeTemplate(in, ByteMap(skeleton.data(), s.g.paddedWidth, s.g.paddedHeight), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    SetLabel(state, s);
    // The value returned by the last call, shown so that the time can be read against the number
    // of minutiae.
    state.counters["minutiae"] = n;
}

// Argument 0: synthetic 500 x 500 pattern; 1: real image.
BENCHMARK(BM_ThinRidges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectMinutiae)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindReferencePoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
