/*
 * Checks the extraction run from the outside: which result code a refused or failed run gives,
 * what it leaves in the caller's buffer, and what it leaves in the state. A test configures an
 * ExtractorState, runs RunExtraction on a synthetic image and inspects the output bytes, the
 * length and, through an observer, the stage maps. Where a refusal is expected, the buffer is
 * prefilled with a marker, so that an untouched buffer can be told from a cleared one. The last
 * two tests use the locked entry points, which work on the one state returned by Extractor(), so
 * they release it first and check that it ends released.
 */
#include <gtest/gtest.h>

#include "template/FeatureTemplate.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ExtractTestUtil.h"
#include "extract/ExtractTemplateLocked.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"

namespace tavrin {
namespace {

using test::Image;

// The range is half open, from inclusive and to exclusive; to must not exceed the size of v, and
// an empty range counts as equal.
bool AllEqual(const std::vector<std::uint8_t> &v, std::size_t from, std::size_t to, std::uint8_t value) {
    return std::all_of(v.begin() + from, v.begin() + to, [value](std::uint8_t b) { return b == value; });
}

TEST(RunExtraction, ResultCodesOfTheFailureTable) {
    const Image img = test::StraightRidges(300, 300, 30, 9);
    // Longer than the 600-byte template configured below, so a write past the template would show
    // as well.
    std::vector<std::uint8_t> out(1024, 0xAB);
    std::int32_t length = -7;

    // A state that was never passed to ConfigureExtractor has its own result code, apart from one
    // whose configuration was refused or released.
    ExtractorState never;
    EXPECT_EQ(RunExtraction(never, img.pixels.data(), out.data(), &length), kExtractNeverConfigured);
    EXPECT_TRUE(AllEqual(out, 0, out.size(), 0xAB)) << "templateSize is 0: nothing written";

    ExtractorState state;
    ASSERT_EQ(ConfigureExtractor(state, 300, 300, 500, 600), 0);
    EXPECT_EQ(RunExtraction(state, nullptr, out.data(), &length), kExtractFailed);
    EXPECT_TRUE(AllEqual(out, 0, out.size(), 0xAB)) << "a missing image leaves the output alone";
    EXPECT_EQ(RunExtraction(state, img.pixels.data(), nullptr, &length), kExtractFailed);
    EXPECT_EQ(RunExtraction(state, img.pixels.data(), out.data(), nullptr), kExtractFailed);

    // Released: the template size left in the state no longer describes the caller's
    // buffer, so the run writes nothing at all.
    ReleaseExtractor(state);
    EXPECT_EQ(RunExtraction(state, img.pixels.data(), out.data(), &length), kExtractNotConfigured);
    EXPECT_TRUE(AllEqual(out, 0, out.size(), 0xAB));
    // Still the starting value: none of the refused runs above that received the pointer stored a
    // length.
    EXPECT_EQ(length, -7);

    // Sizes of zero or below never configure: the run reports "not configured".
    ExtractorState bad;
    EXPECT_EQ(ConfigureExtractor(bad, 0, 300, 500, 400), kConfigureBadSize);
    EXPECT_EQ(RunExtraction(bad, img.pixels.data(), out.data(), &length), kExtractNotConfigured);

    // The state's run maps are valid only during the run.
    ASSERT_EQ(ConfigureExtractor(state, 300, 300, 500, 400), 0);
    // The result is ignored: however the run ends, the pointers checked next must be null again,
    // because the maps they pointed to last no longer than the run.
    RunExtraction(state, img.pixels.data(), out.data(), &length);
    EXPECT_EQ(state.blockDirection, nullptr);
    EXPECT_EQ(state.templateBuffer, nullptr);
    EXPECT_EQ(state.configured, 1) << "a run does not release the configuration";
}

TEST(RunExtraction, ReportsEveryStageInOrderOnThePaddedFrame) {
    const Image img = test::LoopRidges(500, 500, 250, 240, 9);
    ExtractorState state;
    ASSERT_EQ(ConfigureExtractor(state, 500, 500, 500, 400), 0);
    test::RecordingObserver seen;
    std::vector<std::uint8_t> out(400);
    std::int32_t length = 0;
    ASSERT_EQ(RunExtraction(state, img.pixels.data(), out.data(), &length, &seen), kExtractOk);
    const std::vector<std::string> expected = {
        "prepared",      "foreground-mask",     "reliability-1", "pixel-orientation-1", "block-direction-1",
        "singular-points", "smoothed-1",        "reliability-2", "pixel-orientation-2", "smoothed-2",
        "block-direction-2", "block-class",     "ridge-period",  "binary", "skeleton", "labelled-skeleton",
        "reference-point", "minutiae"};
    // One comparison covers names and order, so an added, dropped, renamed or moved stage fails
    // here.
    EXPECT_EQ(seen.order, expected);
    const int n = out[kOffCount];
    // 32 bytes, then 4 for each minutia, then 48: with 40 minutiae the length is 32 + 160 + 48 =
    // 240.
    EXPECT_EQ(length, 32 + 4 * n + 48);
    EXPECT_EQ(out[kOffFlags], kFlagCCVector);
    EXPECT_EQ(out[kOffCapacity], kCapacity400);
    EXPECT_EQ(seen.Find("minutiae")->points.size(), static_cast<std::size_t>(n));
    const test::RecordedStage *prepared = seen.Find("prepared");
    ASSERT_NE(prepared, nullptr);
    // The side of 500 is padded to 512. The mask is kept at half that, 256, and the block maps at
    // an eighth, 64.
    EXPECT_EQ(prepared->width, 512);
    EXPECT_EQ(prepared->height, 512);
    EXPECT_EQ(prepared->pixels[0], 255);  // white margin
    EXPECT_EQ(seen.Find("foreground-mask")->width, 256);
    const test::RecordedStage *classes = seen.Find("block-class");
    // Asserted, not just expected, because the loops below index the pixels as a 64 x 64 map.
    ASSERT_EQ(classes->width, 64);
    ASSERT_EQ(classes->height, 64);
    for (std::uint8_t c : classes->pixels) ASSERT_LE(c, 8);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(classes->pixels[i], 8);                // outermost block row
        EXPECT_EQ(classes->pixels[i * 64 + 63], 8);      // outermost block column
    }
    const test::RecordedStage *binary = seen.Find("binary");
    for (std::uint8_t v : binary->pixels) ASSERT_TRUE(v == 0 || v == 200);
}

// Degenerate sizes run within bounds (the sanitizer build checks every access).
TEST(RunExtraction, TinyThinLargeAndUniformImagesStayInBounds) {
    struct Case {
        int w, h;
        bool ridges;
    } cases[] = {{1, 1, false}, {2, 3, true}, {7, 300, true}, {300, 7, true}, {9, 9, true},
                 {64, 64, false}, {2000, 2000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // A fill of 10 makes the ellipse ten times as wide and high as the image, so ridges reach
        // the corners and no white surround is left.
        const Image img = c.ridges ? test::StraightRidges(c.w, c.h, 60, 8, 10.0) : Image(c.w, c.h, 90);
        ExtractorState state;
        ASSERT_EQ(ConfigureExtractor(state, c.w, c.h, 500, 600), 0);
        std::vector<std::uint8_t> out(600, 1);
        std::int32_t length = 0;
        const std::int32_t result = RunExtraction(state, img.pixels.data(), out.data(), &length);
        if (result == kExtractOk) {
            // 128 minutiae need 32 + 512 + 48 = 592 bytes, which still fits the 600 configured.
            EXPECT_LE(out[kOffCount], 128);
            EXPECT_EQ(length, 32 + 4 * out[kOffCount] + 48);
        } else {
            // A run that fails after it has started clears the whole template, unlike a refused
            // one, which leaves the buffer as it was.
            EXPECT_TRUE(AllEqual(out, 0, 600, 0));
        }
        if (!c.ridges) {
            // A uniform grey image has no ridge direction, so no core may be reported, whatever
            // the result code.
            EXPECT_FALSE(state.singularPoints.HasCore());
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro; Clang is asked through __has_feature in the other
// branch, nested so that a compiler without it never has to parse the call.
#define TAVRIN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_UNDER_ASAN 1
#endif
#endif

TEST(RunExtraction, FailedAllocationFailsTheRun) {
#ifdef TAVRIN_UNDER_ASAN
    GTEST_SKIP() << "the sanitizer aborts on impossible allocations instead of failing them";
#else
    // A geometry no machine can hold, set behind the configuration's back.
    ExtractorState state;
    // A valid configuration first, so that the run gets past its configuration checks and reaches
    // the allocations.
    ASSERT_EQ(ConfigureExtractor(state, 100, 100, 500, 400), 0);
    // 2^30 x 2^30 is 2^60 pixels. The 16-byte image below is enough because the run has to fail
    // before it reads that many.
    state.geometry = MakeExtractionGeometry(1 << 30, 1 << 30);
    std::vector<std::uint8_t> image(16), out(400, 5);
    std::int32_t length = 0;
    EXPECT_EQ(RunExtraction(state, image.data(), out.data(), &length), kExtractOutOfMemory);
    // Out of memory counts as a failure during the run, so all 400 bytes of the configured
    // template are zeroed.
    EXPECT_TRUE(AllEqual(out, 0, 400, 0));
    EXPECT_EQ(state.blockDirection, nullptr);
#endif
}

// The configuration a direct caller left in the state, compared field by field.
void ExpectConfiguration(const ExtractorState &state, int width, int height, int templateSize, int configured) {
    // Expectations rather than assertions, so one call reports every field that differs.
    EXPECT_EQ(state.geometry.width, width);
    EXPECT_EQ(state.geometry.height, height);
    EXPECT_EQ(state.templateSize, templateSize);
    EXPECT_EQ(state.configured, configured);
}

TEST(ExtractTemplateLocked, RunsOnItsOwnConfigurationAndLeavesTheStateReleased) {
    ExtractorState &state = Extractor();
    const Image img = test::LoopRidges(388, 374, 190, 170, 9);
    std::vector<std::uint8_t> out(kLockedOutputBytes, 0xCD);
    std::int32_t length = -3;
    // A direct caller configured another size and capacity and never released it.
    ReleaseExtractor(state);
    ASSERT_EQ(ConfigureExtractor(state, 300, 300, 500, 256), 0);
    ASSERT_EQ(ExtractTemplateLocked(nullptr, 3, 1, 2, 388, 374, img.pixels.data(), out.data(), &length), kExtractOk);
    // The template was made for this image and its capacity, not the caller's.
    EXPECT_EQ(length, 32 + 4 * out[kOffCount] + 48);
    EXPECT_EQ(out[kOffCapacity], kCapacity600);
    // Half of 388 and of 374, stored as little-endian 16-bit values.
    EXPECT_EQ(ReadU16LE(&out[kOffHalfWidth]), 194);
    EXPECT_EQ(ReadU16LE(&out[kOffHalfHeight]), 187);
    // Released: the caller's next run answers "not configured" instead of writing 600 bytes.
    EXPECT_EQ(state.configured, 0);
    // As large as the caller's own configuration; a 600-byte template would run past its end.
    std::vector<std::uint8_t> callers(256, 0x5A);
    std::int32_t callersLength = -1;
    EXPECT_EQ(RunExtraction(state, img.pixels.data(), callers.data(), &callersLength), kExtractNotConfigured);
    EXPECT_TRUE(std::all_of(callers.begin(), callers.end(), [](std::uint8_t b) { return b == 0x5A; }));

    // Only the second argument differs from the call above, and it selects the capacity: 3 gave
    // 600 bytes, 2 gives 400.
    ASSERT_EQ(ExtractTemplateLocked(nullptr, 2, 1, 2, 388, 374, img.pixels.data(), out.data(), &length), kExtractOk);
    EXPECT_EQ(out[kOffCapacity], kCapacity400);
    // 400 bytes leave 400 - 32 - 48 = 320 for minutiae, which is 80 of 4 bytes.
    EXPECT_LE(out[kOffCount], 80);
    EXPECT_EQ(state.configured, 0);

    // A refused size leaves it released too; a new configuration then takes effect.
    EXPECT_EQ(RateImageLocked(nullptr, 388, 374, img.pixels.data()), 0) << "no rating function given";
    EXPECT_NE(ExtractTemplateLocked(nullptr, 3, 1, 2, 0, 374, img.pixels.data(), out.data(), &length), kExtractOk);
    EXPECT_EQ(state.configured, 0);
    ASSERT_EQ(ConfigureExtractor(state, 300, 300, 500, 256), 0);
    ExpectConfiguration(state, 300, 300, 256, 1);
    // The state outlives this test, so it is handed on released.
    ReleaseExtractor(state);
}

TEST(RateImageLocked, NoTemplateRatesZero) {
    const Image blank(300, 300, 200);
    // Answers 77 for anything, so the 0 expected below can't have come from it.
    const RateImageFn rate = [](std::int32_t, std::int32_t, const std::uint8_t *, const std::uint8_t *) { return 77; };
    ReleaseExtractor(Extractor());
    EXPECT_EQ(RateImageLocked(nullptr, 300, 300, blank.pixels.data(), rate), 0);
    EXPECT_EQ(Extractor().configured, 0);
}

}  // namespace
}  // namespace tavrin
