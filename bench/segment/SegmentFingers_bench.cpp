// Segmentation of a 1000 x 800 two-finger image into two 500 x 500 finger images.
#include <benchmark/benchmark.h>

#include <vector>

#include "segment/SegmentFingers.h"
#include "segment/SyntheticFingers.h"

namespace {

// Times SegmentFingers from start to finish on one drawn two-finger image, and reports an error if
// the result is not two fingers. The image and both output buffers are made before the loop, so
// drawing and allocation are not timed.
void BM_SegmentTwoFingers(benchmark::State &state) {
    const tavrin::test::SyntheticImage image =
        tavrin::test::DrawFingers(1000, 800, {{300, 400, 120, 190, 10.0}, {680, 410, 115, 185, -12.0}});
    std::vector<std::uint8_t> out1(500 * 500), out2(500 * 500);
    for (auto _ : state) {
        // Fresh targets each round, so nothing written to their fields carries over.
        tavrin::FingerTarget a{out1.data(), out1.size(), 500, 500, {}}, b{out2.data(), out2.size(), 500, 500, {}};
        const int result = tavrin::SegmentFingers(image.view(), a, b);
        if (result != tavrin::kSegmentTwoFingers) state.SkipWithError("not two fingers");
        benchmark::DoNotOptimize(out1.data());
        benchmark::DoNotOptimize(out2.data());
    }
}
BENCHMARK(BM_SegmentTwoFingers)->Unit(benchmark::kMillisecond);

}  // namespace
