// The working memory of extraction runs: buffers that do not overlap, scopes that give memory
// back, growth that is merged for the next run, and runs that reuse it without growing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ExtractTestUtil.h"
#include "common/ScratchArena.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"

namespace tavrin {
namespace {

TEST(ScratchArena, BuffersAreAlignedApartAndGivenBackByScopes) {
    ScratchArena arena;
    std::vector<std::uint8_t *> taken;
    const std::size_t sizes[] = {1, 63, 64, 65, 1000, 70000, 5, 300000};  // the last ones outgrow the first block
    for (std::size_t n : sizes) {
        auto *p = static_cast<std::uint8_t *>(arena.Take(n));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << n;
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(taken.size() + 1);
        taken.push_back(p);
    }
    for (std::size_t k = 0; k < taken.size(); ++k)
        for (std::size_t i = 0; i < sizes[k]; ++i) ASSERT_EQ(taken[k][i], k + 1) << "buffer " << k << " overwritten";

    // A scope gives back what was taken inside it: the next buffer starts at the same place.
    void *inside = nullptr;
    {
        const ScratchScope scope(&arena);
        inside = arena.Take(4096);
    }
    EXPECT_EQ(arena.Take(4096), inside);

    // After a reset the memory is one block at least as large as everything taken, and taking
    // the same again does not grow it.
    arena.Reset();
    const std::size_t capacity = arena.Capacity();
    std::size_t total = 0;
    for (std::size_t n : sizes) total += n;
    EXPECT_GE(capacity, total);
    for (std::size_t n : sizes) arena.Take(n);
    arena.Take(4096);
    EXPECT_EQ(arena.Capacity(), capacity);

    // Buffers without an arena own their memory.
    ScratchBuffer<std::int32_t> own(nullptr, 10, 7);
    EXPECT_EQ(own[9], 7);
}

TEST(ScratchArena, RepeatedRunsReuseTheStateMemoryAndGiveTheSameTemplate) {
    const test::Image img = test::LoopRidges(300, 320, 150, 160, 9.0);
    ExtractorState state;
    ASSERT_EQ(ConfigureExtractor(state, img.width, img.height, 500, 400), kConfigureOk);
    std::vector<std::uint8_t> first(400), again(400);
    std::int32_t length = 0, lengthAgain = 0;
    ASSERT_EQ(RunExtraction(state, img.pixels.data(), first.data(), &length), kExtractOk);
    const std::size_t capacity = state.scratch.Capacity();
    EXPECT_GT(capacity, static_cast<std::size_t>(img.width) * img.height);
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(RunExtraction(state, img.pixels.data(), again.data(), &lengthAgain), kExtractOk);
        EXPECT_EQ(again, first);
        EXPECT_EQ(lengthAgain, length);
        EXPECT_EQ(state.scratch.Capacity(), capacity) << "run " << run;
    }
}

}  // namespace
}  // namespace tavrin
