/*
 * Times the smoothing along the ridges on the synthetic frame, with the direction map and its cell
 * size chosen by the argument.
 */
#include <benchmark/benchmark.h>

#include "BenchRidgeStagesInput.h"
#include "extract/SmoothAlongRidges.h"

namespace tavrin {
namespace {

using bench::RidgeStageInput;

// First pass (block directions, cell 8) and second pass (pixel directions, cell 2).
void BM_SmoothAlongRidges(benchmark::State &state) {
    const RidgeStageInput input;
    const int cell = static_cast<int>(state.range(0));
    const auto &codes = cell == 8 ? input.blockDirection : input.pixelOrientation;
    // Must fit the chosen map: 512 / 8 = 64 entries a side for blocks, 512 / 2 = 256 for pixel
    // directions.
    const int side = RidgeStageInput::kSide / cell;
    auto image = input.image;
    for (auto _ : state) {
        // Smoothing works in place; the image is restored off the clock.
        state.PauseTiming();
        image = input.image;
        state.ResumeTiming();
        SmoothAlongRidges(ByteMap(image.data(), RidgeStageInput::kSide, RidgeStageInput::kSide),
                          ConstByteMap(codes.data(), side, side), cell);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_SmoothAlongRidges)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
