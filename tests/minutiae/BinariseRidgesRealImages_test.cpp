// The binary ridge map of real fingerprints, through the whole front end of an extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"

namespace tavrin {
namespace {

// Keeps copies of the foreground mask and the binary map of a run.
class BinaryMapObserver final : public StageObserver {
public:
    // A name reported twice overwrites the earlier copy, and one never reported leaves its vector
    // empty. The bytes are copied during the call, so the test can read them after RunExtraction
    // has returned.
    void OnStage(const StageReport &r) override {
        if (std::strcmp(r.name, "foreground-mask") == 0) Keep(r.map, mask, maskWidth);
        if (std::strcmp(r.name, "binary") == 0) Keep(r.map, binary, binaryWidth, &binaryHeight);
        if (std::strcmp(r.name, "ridge-period") == 0) Keep(r.map, period, periodWidth);
    }
    std::vector<std::uint8_t> mask, binary, period;
    int periodWidth = 0;
    int maskWidth = 0, binaryWidth = 0, binaryHeight = 0;

private:
    // Copies the map as one block, so cell (x, y) is later found at y * width + x with the width
    // stored here.
    static void Keep(ConstByteMap map, std::vector<std::uint8_t> &to, int &width, int *height = nullptr) {
        to.assign(map.data, map.data + map.size());
        width = map.width;
        if (height) *height = map.height;
    }
};

TEST(BinariseRidgesRealImages, RidgesCoverAboutHalfOfTheForeground) {
    TAVRIN_REQUIRE_DATA();
    int images = 0;
    for (const std::string &set : test::FingerDataSets()) {
        const auto list = test::ListDataSet(set);
        // Two impressions of each of the first two fingers of every set keep this cheap.
        for (const test::DataImage &entry : list) {
            // The limit is relative to the first listed finger: if that is 101, fingers 101 and
            // 102 are used, with impressions 1 and 2.
            if (entry.finger > list.front().finger + 1 || entry.impression > 2) continue;
            SCOPED_TRACE(entry.path);
            const io::GreyImage image = test::LoadImageOrFail(entry.path);
            ExtractorState state;
            ASSERT_EQ(ConfigureExtractor(state, image.width, image.height, 500, 600), kConfigureOk);
            BinaryMapObserver seen;
            std::vector<std::uint8_t> templ(600);
            std::int32_t length = 0;
            RunExtraction(state, image.pixels.data(), templ.data(), &length, &seen);
            ASSERT_FALSE(seen.binary.empty());
            ASSERT_FALSE(seen.mask.empty());
            long foreground = 0, ridge = 0;
            // The 8-pixel frame is white whatever the image shows, so counting it would pull the
            // ridge share down.
            for (int y = 8; y < seen.binaryHeight - 8; ++y)
                for (int x = 8; x < seen.binaryWidth - 8; ++x) {
                    const std::uint8_t v = seen.binary[y * seen.binaryWidth + x];
                    ASSERT_TRUE(v == 0 || v == 200);
                    // The mask has half the resolution and 0 marks foreground: pixel (101, 64)
                    // looks up mask cell (50, 32).
                    if (seen.mask[(y / 2) * seen.maskWidth + x / 2] != 0) continue;
                    ++foreground;
                    ridge += v == 0;
                }
            ASSERT_GT(foreground, 10000);
            // Blocks of the foreground: nearly all hold a period, and a plausible one (the
            // ridge period of a finger at 500 dpi is 7 to 12 pixels).
            long blocks = 0, measured = 0;
            std::vector<int> values;
            for (std::size_t i = 0; i < seen.period.size(); ++i) {
                const int c = static_cast<int>(i % seen.periodWidth), r = static_cast<int>(i / seen.periodWidth);
                // A period block spans 8 x 8 pixels, or 4 x 4 mask cells, and is judged by one
                // cell near its middle. Block row 3 covers mask rows 12 to 15 and reads row 14.
                if (seen.mask[(4 * r + 2) * seen.maskWidth + 4 * c + 2] != 0) continue;
                ++blocks;
                // Periods are stored in tenths of a pixel, so this accepts 4.0 to 20.0 pixels; the
                // median is held to 6.0 to 12.5 below.
                if (seen.period[i] >= 40 && seen.period[i] <= 200) {
                    ++measured;
                    values.push_back(seen.period[i]);
                }
            }
            ASSERT_GT(blocks, 0);
            EXPECT_GT(double(measured) / blocks, 0.9);
            // With no measured block this does nothing and the median becomes 0, which fails the
            // lower bound. An even count gives the upper middle value, the sixth smallest of ten.
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            const int median = values.empty() ? 0 : values[values.size() / 2];
            EXPECT_GE(median, 60);
            EXPECT_LE(median, 125);
            RecordProperty(entry.path + " period", std::to_string(median) + " " + std::to_string(double(measured) / blocks));
            const double share = double(ridge) / foreground;
            EXPECT_GT(share, 0.35);
            EXPECT_LT(share, 0.65);
            RecordProperty(entry.path, std::to_string(share));
            ++images;
        }
    }
    // Without this, empty data sets would pass with nothing checked.
    EXPECT_GT(images, 0);
}

}  // namespace
}  // namespace tavrin
