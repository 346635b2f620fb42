// The front end on the real fingerprint images: every image runs, and the foreground mask
// agrees with an independent estimate of where the fingerprint is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ExtractTestUtil.h"
#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"

namespace tavrin {
namespace {

// Keeps only the foreground mask of a run.
class MaskObserver : public StageObserver {
public:
    // The pixels are copied because the test reads them after RunExtraction has returned. Other
    // stages leave the fields alone, so an empty vector afterwards means the mask stage was never
    // reported, and the test stops on that.
    void OnStage(const StageReport &r) override {
        if (std::string(r.name) != "foreground-mask") return;
        width = r.map.width;
        pixels.assign(r.map.data, r.map.data + r.map.size());
    }
    int width = 0;
    std::vector<std::uint8_t> pixels;
};

// Grey-level standard deviation of one 16 x 16 tile of the input.
double TileDeviation(const io::GreyImage &img, int tx, int ty) {
    // The caller must keep the whole tile inside the image; no index is checked here.
    double sum = 0, squares = 0;
    for (int y = 16 * ty; y < 16 * ty + 16; ++y)
        for (int x = 16 * tx; x < 16 * tx + 16; ++x) {
            const double v = img.pixels[static_cast<std::size_t>(y) * img.width + x];
            sum += v;
            squares += v * v;
        }
    // Variance is the mean square minus the squared mean. A tile half 100 and half 150 gives 16250
    // - 125 * 125 = 625, a deviation of 25, which just misses the textured limit.
    const double mean = sum / 256;
    return std::sqrt(std::max(0.0, squares / 256 - mean * mean));
}

TEST(RealImages, EveryImageRunsAndTheMaskCoversTheFingerprint) {
    TAVRIN_REQUIRE_DATA();
    int images = 0;
    long texturedTiles = 0, texturedInMask = 0, blankTiles = 0, blankInMask = 0;
    for (const std::string &set : test::FingerDataSets()) {
        for (const test::DataImage &item : test::ListDataSet(set)) {
            const io::GreyImage img = test::LoadImageOrFail(item.path);
            ASSERT_GT(img.width, 0) << item.path;
            ExtractorState state;
            ASSERT_EQ(ConfigureExtractor(state, img.width, img.height, 500, 600), 0);
            MaskObserver seen;
            std::vector<std::uint8_t> out(600);
            std::int32_t length = 0;
            const std::int32_t result = RunExtraction(state, img.pixels.data(), out.data(), &length, &seen);
            // All three results are accepted because this test judges the mask, which is checked
            // whatever the result was.
            EXPECT_TRUE(result == kExtractOk || result == kExtractNotConfigured || result == kExtractFailed)
                << item.path << ": " << result;
            ++images;

            // Tiles well inside the image (the mask vote erodes the image border): clearly
            // textured tiles should be fingerprint, flat ones background.
            ASSERT_FALSE(seen.pixels.empty()) << item.path;
            const ExtractionGeometry &g = state.geometry;
            // The division drops partial tiles at the right and bottom. A height of 374 has 23
            // whole tiles, so ty runs from 2 to 20. A side under 80 pixels contributes no tile.
            for (int ty = 2; ty < img.height / 16 - 2; ++ty)
                for (int tx = 2; tx < img.width / 16 - 2; ++tx) {
                    const double sd = TileDeviation(img, tx, ty);
                    int inMask = 0;
                    // The mask has half the resolution of the padded image, so every second pixel
                    // gives 8 x 8 = 64 samples, and 0 counts as foreground. With padLeft 6, image
                    // column 40 is read at mask column 3 + 20 = 23.
                    for (int y = 16 * ty; y < 16 * ty + 16; y += 2)
                        for (int x = 16 * tx; x < 16 * tx + 16; x += 2)
                            inMask += seen.pixels[static_cast<std::size_t>(g.padTop / 2 + y / 2) * seen.width +
                                                  g.padLeft / 2 + x / 2] == 0;
                    const bool mostlyIn = inMask >= 48;  // of 64
                    // Tiles with a deviation from 4 to 25 are ambiguous and count for neither
                    // side.
                    if (sd > 25) {
                        ++texturedTiles;
                        texturedInMask += mostlyIn;
                    } else if (sd < 4) {
                        ++blankTiles;
                        blankInMask += mostlyIn;
                    }
                }
        }
    }
    EXPECT_GT(images, 0);
    // Both totals must be positive because the percentages below divide by them.
    ASSERT_GT(texturedTiles, 0);
    ASSERT_GT(blankTiles, 0);
    std::printf("%d images: %ld textured tiles, %.1f%% in the mask; %ld flat tiles, %.1f%% in the mask\n", images,
                texturedTiles, 100.0 * texturedInMask / texturedTiles, blankTiles, 100.0 * blankInMask / blankTiles);
    // The limits apply to the tiles of all images together, not to each image.
    EXPECT_GE(texturedInMask, texturedTiles * 95 / 100);
    EXPECT_LE(blankInMask, blankTiles * 5 / 100);
}

}  // namespace
}  // namespace tavrin
