// The stages of the two-finger segmentation one by one, on the working images of the
// 1000 x 800 image of BM_SegmentTwoFingers (each stage gets a fresh copy of its input where
// it works in place).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/BoxMean.h"
#include "segment/CloseMask.h"
#include "segment/CountFingerBlobs.h"
#include "segment/CropSource.h"
#include "segment/CutOutFinger.h"
#include "segment/FingerMask.h"
#include "segment/ReduceByFive.h"
#include "segment/SelectFingers.h"
#include "segment/SignedDistanceMap.h"
#include "segment/SmallComponents.h"
#include "segment/SyntheticFingers.h"
#include "segment/Watershed.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Times the stages of the segmentation separately, each on the input it would get from the stage
// before it. The Stages constructor runs the chain once, from crop box to selected fingers, and
// keeps the intermediate images. Inputs() shares that one object between the benchmarks, which
// read from it but write to buffers of their own, so that no benchmark changes the input of
// another.
struct Stages {
    test::SyntheticImage image;
    CropBox box;
    int cw = 0, ch = 0, rw = 0, rh = 0;
    Bytes crop, reduced, filtered, rawMask, mask, distance, smoothed, fingerMap;
    std::vector<std::int32_t> basins;
    int basinCount = 0;
    std::vector<RegionRecord> fingers;

    // The order is fixed, as each step reads what an earlier one wrote. The crop size must be
    // known before the crop is allocated, and the reduced size before the maps that share it.
    Stages() : image(test::DrawFingers(1000, 800, {{300, 400, 120, 190, 10.0}, {680, 410, 115, 185, -12.0}})) {
        box = FindCropBox(image.view());
        cw = box.width();
        ch = box.height();
        crop.resize(static_cast<std::size_t>(cw) * ch);
        CopyCrop(image.view(), box, ByteMap(crop.data(), cw, ch));
        rw = ReducedSize(cw);
        rh = ReducedSize(ch);
        const std::size_t n = static_cast<std::size_t>(rw) * rh;
        reduced.resize(n);
        ReduceByFive(Crop(), WhitenessThreshold(Crop()), ByteMap(reduced.data(), rw, rh));
        // BuildFingerMask works in place on its first map, so it gets a copy: `reduced` stays as
        // the input of BM_StageFingerMask, while `filtered` goes on to the cut-out.
        filtered = reduced;
        rawMask.resize(n);
        BuildFingerMask(Map(filtered), Map(rawMask));
        // The cleaning below changes the mask in place; rawMask keeps the state before it for
        // BM_StageCleanMask.
        mask = rawMask;
        RemoveSmallComponents(Map(mask));
        CloseMask(Map(mask));
        distance.resize(n);
        smoothed.resize(n);
        fingerMap.resize(n);
        basins.resize(n);
        SignedDistanceMap(Map(mask), Map(distance));
        BoxMean(Map(distance), Map(smoothed), 15);
        basinCount = Watershed(Map(smoothed), Int32Map(basins.data(), rw, rh));
        fingers = SelectFingers(Map(mask), ConstInt32Map(basins.data(), rw, rh), basinCount, Map(fingerMap));
    }
    ConstByteMap Crop() const { return ConstByteMap(crop.data(), cw, ch); }
    // Fits only buffers of rw * rh bytes, and nothing here checks that; the full-size crop has its
    // own view above. The view is writable although the method is const, because the buffer comes
    // from the caller.
    ByteMap Map(Bytes &b) const { return ByteMap(b.data(), rw, rh); }
};

Stages &Inputs() {
    // Built on the first call, before that benchmark's timing loop starts, and then kept until the
    // program ends.
    static Stages s;
    return s;
}

void BM_StageCropAndReduce(benchmark::State &st) {
    Stages &s = Inputs();
    Bytes crop(s.crop.size()), reduced(s.reduced.size());
    for (auto _ : st) {
        // The search for the box is part of the measured time. The image does not change, so the
        // box matches the stored cw and ch by which the buffer was sized.
        const CropBox box = FindCropBox(s.image.view());
        CopyCrop(s.image.view(), box, ByteMap(crop.data(), s.cw, s.ch));
        const ConstByteMap c(crop.data(), s.cw, s.ch);
        ReduceByFive(c, WhitenessThreshold(c), s.Map(reduced));
        benchmark::DoNotOptimize(reduced.data());
    }
}
BENCHMARK(BM_StageCropAndReduce)->Unit(benchmark::kMicrosecond);

void BM_StageFingerMask(benchmark::State &st) {
    Stages &s = Inputs();
    Bytes reduced, mask(s.mask.size());
    for (auto _ : st) {
        // The copy restores the input that the last round overwrote, and its cost is included in
        // the figure.
        reduced = s.reduced;
        BuildFingerMask(s.Map(reduced), s.Map(mask));
        benchmark::DoNotOptimize(mask.data());
    }
}
BENCHMARK(BM_StageFingerMask)->Unit(benchmark::kMicrosecond);

void BM_StageCleanMask(benchmark::State &st) {
    Stages &s = Inputs();
    Bytes mask;
    for (auto _ : st) {
        mask = s.rawMask;
        RemoveSmallComponents(s.Map(mask));
        CloseMask(s.Map(mask));
        benchmark::DoNotOptimize(mask.data());
    }
}
BENCHMARK(BM_StageCleanMask)->Unit(benchmark::kMicrosecond);

void BM_StageSignedDistance(benchmark::State &st) {
    Stages &s = Inputs();
    Bytes distance(s.distance.size());
    for (auto _ : st) {
        SignedDistanceMap(s.Map(s.mask), s.Map(distance));
        benchmark::DoNotOptimize(distance.data());
    }
}
BENCHMARK(BM_StageSignedDistance)->Unit(benchmark::kMicrosecond);

void BM_StageSmoothDistance(benchmark::State &st) {
    Stages &s = Inputs();
    Bytes smoothed(s.smoothed.size());
    for (auto _ : st) {
        // The 15 must match the constructor's, or this would no longer time the step that produced
        // s.smoothed.
        BoxMean(s.Map(s.distance), s.Map(smoothed), 15);
        benchmark::DoNotOptimize(smoothed.data());
    }
}
BENCHMARK(BM_StageSmoothDistance)->Unit(benchmark::kMicrosecond);

void BM_StageWatershed(benchmark::State &st) {
    Stages &s = Inputs();
    std::vector<std::int32_t> basins(s.basins.size());
    for (auto _ : st) {
        benchmark::DoNotOptimize(Watershed(s.Map(s.smoothed), Int32Map(basins.data(), s.rw, s.rh)));
        benchmark::DoNotOptimize(basins.data());
    }
}
BENCHMARK(BM_StageWatershed)->Unit(benchmark::kMicrosecond);

void BM_StageSelectFingers(benchmark::State &st) {
    Stages &s = Inputs();
    Bytes fingerMap(s.fingerMap.size());
    for (auto _ : st) {
        const auto fingers = SelectFingers(s.Map(s.mask), ConstInt32Map(s.basins.data(), s.rw, s.rh), s.basinCount,
                                           s.Map(fingerMap));
        benchmark::DoNotOptimize(fingers.data());
        // The blob count is timed together with the selection, so the figure covers both.
        benchmark::DoNotOptimize(CountFingerBlobs(s.Map(s.mask)));
    }
}
BENCHMARK(BM_StageSelectFingers)->Unit(benchmark::kMicrosecond);

void BM_StageCutOut(benchmark::State &st) {
    Stages &s = Inputs();
    // These are views into the shared Stages object, which outlives the loop.
    const CutOutInput input{s.Crop(), s.box, s.Map(s.filtered), s.Map(s.fingerMap)};
    Bytes out(500 * 500);
    std::int32_t placement[8];
    for (auto _ : st) {
        for (std::size_t k = 0; k < s.fingers.size(); ++k) {
            // Fingers are numbered from 1 here while the vector starts at 0: fingers[0] is cut out
            // as number 1. One iteration covers all selected fingers, each overwriting the same
            // output and placement.
            CutOutFinger(input, static_cast<int>(k) + 1, s.fingers[k], ByteMap(out.data(), 500, 500), placement);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_StageCutOut)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrin
