/*
 * Times ridge binarisation on the synthetic 512 x 512 frame, with one ridge period forced on all
 * blocks so that each argument exercises one kernel size.
 */
#include <benchmark/benchmark.h>

#include "BenchRidgeStagesInput.h"
#include "minutiae/BinariseRidges.h"

namespace tavrin {
namespace {

using bench::RidgeStageInput;

void BM_BinariseRidges(benchmark::State &state) {
    const RidgeStageInput input;
    constexpr int side = RidgeStageInput::kSide, half = RidgeStageInput::kHalf, blocks = RidgeStageInput::kBlocks;
    auto periods = input.blockPeriod;
    // The argument is in tenths of a pixel: 50 means a period of 5.0.
    std::fill(periods.begin(), periods.end(), static_cast<std::uint8_t>(state.range(0)));
    auto image = input.image;
    for (auto _ : state) {
        // Binarisation works in place, so each pass needs the grey image back; the timer stops to
        // leave that copy out.
        state.PauseTiming();
        image = input.image;
        state.ResumeTiming();
        BinariseRidges(ByteMap(image.data(), side, side), ConstByteMap(input.pixelOrientation.data(), half, half),
                       ConstByteMap(periods.data(), blocks, blocks));
        benchmark::DoNotOptimize(image.data());
    }
}
// Period 5.0 (5 x 5 kernels), 9.0 (7 x 7) and 12.0 pixels (9 x 9).
BENCHMARK(BM_BinariseRidges)->Arg(50)->Arg(90)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
