// The low-level extractor exports next to the processing entry points that use the same
// extractor and leave it released: FPD_Process writes exactly the template size its caller
// configured, and nothing when the extractor is not configured. Output buffers are exactly sized heap blocks, so a
// write past them is caught by the sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/TestData.h"
#include "tavrin.h"

namespace {

constexpr std::uint8_t kUntouched = 0x5A;

bool Untouched(const std::vector<uint8_t> &buffer) {
    return std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == kUntouched; });
}

struct Context {
    TAVRIN_HANDLE handle = nullptr;
    Context() { EXPECT_EQ(Tavrin_Init(&handle), 0u); }
    ~Context() { Tavrin_Terminate(&handle); }
};

// One run of each processing entry that takes the extractor (template type 1 uses the
// 600-byte capacity), with the image as a flat single finger.
void UseProcessingEntries(const tavrin::io::GreyImage &image) {
    Context context;
    ScanImage scan{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), TAVRIN_IMAGE_FLAT,
                   const_cast<uint8_t *>(image.pixels.data())};
    ProcessParams params{};
    params.TemplateType = 1;
    TemplateSet set{};
    EXPECT_EQ(Tavrin_Process(context.handle, &params, &scan, &set, nullptr), 0u);
    EXPECT_EQ(set.Count, 1);
    Tavrin_FreeTemplates(context.handle, &set);
    QualityInfo quality{};
    EXPECT_EQ(Tavrin_GetQualityInfo(context.handle, &scan, 0, &quality), 0u);
    EXPECT_GT(quality.Quality[0], 0);
}

// FPD_Process into an exactly sized buffer of the compact capacity: the template must be
// the compact layout, within 256 bytes.
void ExpectCompactTemplate(const tavrin::io::GreyImage &image) {
    std::vector<uint8_t> out(256, kUntouched);
    int32_t length = -1;
    ASSERT_EQ(FPD_Process(image.pixels.data(), out.data(), &length, nullptr), 0);
    EXPECT_EQ(out[19], 62) << "capacity code of the compact layout";
    EXPECT_GT(out[13], 0);
    EXPECT_LE(out[13], 62);
    EXPECT_GT(length, 32);
    EXPECT_LE(length, 256);
}

tavrin::io::GreyImage FirstImage() {
    return tavrin::test::LoadImageOrFail(tavrin::test::DataDir() + "/fvc2000_db1_b/101_1.pgm");
}

TEST(ExtractApi, ProcessingEntriesLeaveTheCallersConfigurationReleased) {
    TAVRIN_REQUIRE_DATA();
    const tavrin::io::GreyImage image = FirstImage();
    ASSERT_FALSE(image.pixels.empty());
    // Compact configuration, then the processing entries (600-byte runs of their own): the
    // caller's next run writes nothing rather than a size it did not configure.
    FPD_initGlobal(image.width, image.height, 500, 256);
    ExpectCompactTemplate(image);
    UseProcessingEntries(image);
    std::vector<uint8_t> out(256, kUntouched);
    int32_t length = -1;
    EXPECT_EQ(FPD_Process(image.pixels.data(), out.data(), &length, nullptr), 106);
    EXPECT_TRUE(Untouched(out));
    // Released, the state takes the caller's next configuration, even one of another size.
    FPD_initGlobal(image.width, image.height, 500, 600);
    UseProcessingEntries(image);
    FPD_initGlobal(image.width, image.height, 500, 256);
    ExpectCompactTemplate(image);
    FPD_freeGlobalMem();
}

TEST(ExtractApi, ConfigurationAfterTheProcessingEntriesIsTheOneUsed) {
    TAVRIN_REQUIRE_DATA();
    const tavrin::io::GreyImage image = FirstImage();
    ASSERT_FALSE(image.pixels.empty());
    FPD_freeGlobalMem();
    UseProcessingEntries(image);
    // Released by this caller, and the processing entries leave it so: not configured.
    std::vector<uint8_t> out(256, kUntouched);
    int32_t length = -1;
    EXPECT_EQ(FPD_Process(image.pixels.data(), out.data(), &length, nullptr), 106);
    EXPECT_TRUE(Untouched(out));
    FPD_initGlobal(image.width, image.height, 500, 256);
    ExpectCompactTemplate(image);
    FPD_freeGlobalMem();
}

// (The never-configured case, 102, needs a fresh process; the extraction suite covers it
// on a state of its own.)
TEST(ExtractApi, NothingIsWrittenWithoutAConfigurationInForce) {
    const std::vector<uint8_t> image(300 * 300, 200);
    int32_t length = -1;
    // A 600-byte configuration, released; then a refused one (width 0) asking for 256 bytes.
    FPD_initGlobal(300, 300, 500, 600);
    FPD_freeGlobalMem();
    FPD_initGlobal(0, 300, 500, 256);
    std::vector<uint8_t> out(256, kUntouched);
    EXPECT_EQ(FPD_Process(image.data(), out.data(), &length, nullptr), 106);
    EXPECT_TRUE(Untouched(out));
    EXPECT_EQ(length, -1);
    // Configured again, the run clears exactly the configured 256 bytes.
    FPD_initGlobal(300, 300, 500, 256);
    FPD_Process(image.data(), out.data(), &length, nullptr);
    EXPECT_FALSE(Untouched(out));
    FPD_freeGlobalMem();
}

}  // namespace
