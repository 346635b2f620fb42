// Heap use of extraction runs: after the first run of a geometry, a run takes all its working
// memory from the extractor state's arena. Every operator new of the program is counted, so
// these tests are a program of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractTestUtil.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The standard array and nothrow forms forward to this one, so they are counted too; direct malloc
// calls are not. A request for zero bytes is raised to one because malloc(0) may return null,
// while operator new must not.
void *operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both the plain and the sized delete have to be replaced to hand
// it to free.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace tavrin {
namespace {

struct Scene {
    std::string name;
    test::Image image;
};

std::vector<Scene> Scenes() {
    std::vector<Scene> scenes;
    scenes.push_back({"synthetic loop 500 x 500", test::LoopRidges(500, 500, 250, 230, 9.0)});
    scenes.push_back({"blank 320 x 480", test::Image(320, 480, 255)});
    for (const std::string &set : test::FingerDataSets()) {
        const std::vector<test::DataImage> images = test::ListDataSet(set);
        if (images.empty()) continue;
        io::GreyImage grey;
        std::string error;
        if (!io::ReadImage(images.front().path, grey, error)) continue;
        test::Image image(grey.width, grey.height);
        image.pixels = grey.pixels;
        scenes.push_back({images.front().path, std::move(image)});
    }
    return scenes;
}

TEST(ExtractionHeap, RunsAfterTheFirstTakeNothingFromTheHeap) {
    const std::vector<Scene> scenes = Scenes();
    if (scenes.size() < 3) std::printf("no real images found: only the synthetic ones are run\n");
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        // A fresh state for each scene, so each has its own uncounted first run.
        ExtractorState state;
        ConfigureExtractor(state, scene.image.width, scene.image.height, 500, 400);
        std::vector<std::uint8_t> out(400);
        std::int32_t length = 0;
        const std::int32_t first = RunExtraction(state, scene.image.pixels.data(), out.data(), &length);
        const long before = g_allocations.load();
        // The counter was read after the first run, leaving only these two inside the measurement.
        // The expectation sits inside it as well: a differing result would build its message on
        // the heap and raise the count too.
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(RunExtraction(state, scene.image.pixels.data(), out.data(), &length), first);
        EXPECT_EQ(g_allocations.load() - before, 0) << "heap allocations in two further runs";
    }
}

}  // namespace
}  // namespace tavrin
