/*
 * Times the ridge period estimate on the synthetic frame; its image and block classes are read
 * through const maps, so nothing has to be restored between passes.
 */
#include <benchmark/benchmark.h>

#include "BenchRidgeStagesInput.h"
#include "minutiae/EstimateRidgePeriod.h"

namespace tavrin {
namespace {

using bench::RidgeStageInput;

void BM_EstimateRidgePeriod(benchmark::State &state) {
    const RidgeStageInput input;
    constexpr int blocks = RidgeStageInput::kBlocks;
    // One byte per 8 x 8 pixel block: 64 x 64 = 4096.
    std::vector<std::uint8_t> periods(blocks * blocks);
    for (auto _ : state) {
        EstimateRidgePeriod(ConstByteMap(input.image.data(), RidgeStageInput::kSide, RidgeStageInput::kSide),
                            ConstByteMap(input.blockClasses.data(), blocks, blocks), ByteMap(periods.data(), blocks, blocks));
        benchmark::DoNotOptimize(periods.data());
    }
}
BENCHMARK(BM_EstimateRidgePeriod)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
