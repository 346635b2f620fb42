// The rating on real fingerprint images: ratings spread over the range, and degraded copies
// (blurred, noisy, mostly blanked) rate lower than the originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "common/TestData.h"
#include "common/BoxMean.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "quality/RateImageQuality.h"

namespace tavrin {
namespace {

// Extracts with a state of its own (the module's extractor is never touched) and rates; a
// failed extraction rates without minutiae.
int ExtractAndRate(const std::vector<std::uint8_t> &pixels, int w, int h) {
    ExtractorState state;
    std::vector<std::uint8_t> featureTemplate;
    bool extracted = false;
    if (ConfigureExtractor(state, w, h, 500, 600) == kConfigureOk) {
        featureTemplate.assign(static_cast<std::size_t>(state.templateSize), 0);
        std::int32_t length = 0;
        extracted = RunExtraction(state, pixels.data(), featureTemplate.data(), &length) == kExtractOk;
    }
    return RateImageQuality(w, h, pixels.data(), extracted ? featureTemplate.data() : nullptr);
}

// Every data set, fingers 1..10 with impressions 1 and 5: 80 images.
std::vector<test::DataImage> Sample() {
    std::vector<test::DataImage> sample;
    for (const std::string &set : test::FingerDataSets())
        for (const test::DataImage &image : test::ListDataSet(set))
            if (image.impression == 1 || image.impression == 5) sample.push_back(image);
    return sample;
}

std::vector<std::uint8_t> Blurred(const io::GreyImage &image) {
    std::vector<std::uint8_t> out = image.pixels;
    BoxMean(ByteMap(out.data(), image.width, image.height), 3);
    BoxMean(ByteMap(out.data(), image.width, image.height), 3);
    return out;
}

std::vector<std::uint8_t> Noisy(const io::GreyImage &image) {
    std::vector<std::uint8_t> out = image.pixels;
    unsigned state = 2463534242u;
    for (std::uint8_t &v : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int noise = static_cast<int>(state % 241) - 120;
        v = static_cast<std::uint8_t>(std::clamp(v + noise, 0, 255));
    }
    return out;
}

// The top two thirds of the rows turned white.
std::vector<std::uint8_t> MostlyBlank(const io::GreyImage &image) {
    std::vector<std::uint8_t> out = image.pixels;
    std::fill_n(out.begin(), static_cast<std::size_t>(image.width) * (2 * image.height / 3), std::uint8_t{255});
    return out;
}

// A copy without any fingerprint area rates 50 plus a tenth of its minutia term, so only an
// original that rates above that (60 at most) can be beaten by every degraded copy.
constexpr int kFeaturelessCeiling = 60;

TEST(QualityRealImages, RatingsSpreadAndDegradedCopiesRateLower) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<test::DataImage> sample = Sample();
    ASSERT_FALSE(sample.empty());
    std::map<int, int> histogram;
    int lowest = 99, highest = 0, degradedImages = 0;
    int lower[3] = {0, 0, 0}, lowerAboveCeiling = 0, casesAboveCeiling = 0;
    for (const test::DataImage &entry : sample) {
        const io::GreyImage image = test::LoadImageOrFail(entry.path);
        const int original = ExtractAndRate(image.pixels, image.width, image.height);
        ASSERT_GE(original, 0);
        ASSERT_LE(original, 99);
        ++histogram[original];
        lowest = std::min(lowest, original);
        highest = std::max(highest, original);
        if (entry.impression != 1 || entry.finger % 2 == 0) continue;  // degraded copies of a quarter
        ++degradedImages;
        const std::vector<std::uint8_t> degraded[3] = {Blurred(image), Noisy(image), MostlyBlank(image)};
        for (int k = 0; k < 3; ++k) {
            const int q = ExtractAndRate(degraded[k], image.width, image.height);
            ASSERT_GE(q, 0);
            ASSERT_LE(q, 99);
            lower[k] += q < original;
            if (original > kFeaturelessCeiling) {
                ++casesAboveCeiling;
                lowerAboveCeiling += q < original;
            }
        }
    }
    int mostCommon = 0;
    for (const auto &[value, count] : histogram) mostCommon = std::max(mostCommon, count);
    std::printf("%zu images rated %d..%d, %zu distinct values, most common value %d times; degraded copies of %d "
                "images lower: blur %d, noise %d, blank %d; above %d: %d of %d\n",
                sample.size(), lowest, highest, histogram.size(), mostCommon, degradedImages, lower[0], lower[1],
                lower[2], kFeaturelessCeiling, lowerAboveCeiling, casesAboveCeiling);
    EXPECT_GE(highest - lowest, 30);
    EXPECT_GE(histogram.size(), 15u);
    EXPECT_LE(mostCommon * 8, static_cast<int>(sample.size()));  // no value holds an eighth
    ASSERT_GT(casesAboveCeiling, 0);
    EXPECT_GE(lowerAboveCeiling * 10, casesAboveCeiling * 9);
}

}  // namespace
}  // namespace tavrin
