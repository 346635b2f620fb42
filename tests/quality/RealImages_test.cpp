// The rating on real fingerprint images: ratings spread over the range, and degraded copies
// (blurred, noisy, mostly blanked) rate lower than the originals while they keep some
// fingerprint area; a copy left without any area rates 50 plus a tenth of its minutia term.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "common/BoxMean.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"
#include "quality/RateImageQuality.h"

namespace tavrin {
namespace {

// Counts the fingerprint-area pixels of the rating's final area map.
struct AreaCounter final : StageObserver {
    long area = 0;
    void OnStage(const StageReport &report) override {
        if (std::string(report.name) != "foreground") return;
        area = 0;
        for (int y = 0; y < report.map.height; ++y)
            for (int x = 0; x < report.map.width; ++x) area += report.map.row(y)[x] == 255;
    }
};

// Extracts with a state of its own (the module's extractor is never touched) and rates; a
// failed extraction rates without minutiae.
int ExtractAndRate(const std::vector<std::uint8_t> &pixels, int w, int h, StageObserver *observer = nullptr) {
    ExtractorState state;
    std::vector<std::uint8_t> featureTemplate;
    bool extracted = false;
    if (ConfigureExtractor(state, w, h, 500, 600) == kConfigureOk) {
        featureTemplate.assign(static_cast<std::size_t>(state.templateSize), 0);
        std::int32_t length = 0;
        extracted = RunExtraction(state, pixels.data(), featureTemplate.data(), &length) == kExtractOk;
    }
    return RateImageQuality(w, h, pixels.data(), extracted ? featureTemplate.data() : nullptr, observer);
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

TEST(QualityRealImages, RatingsSpreadAndDegradedCopiesRateLower) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<test::DataImage> sample = Sample();
    ASSERT_FALSE(sample.empty());
    std::map<int, int> histogram;
    int lowest = 99, highest = 0, degradedImages = 0;
    int lower[3] = {0, 0, 0}, withArea = 0, lowerWithArea = 0, withoutArea = 0;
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
            AreaCounter area;
            const int q = ExtractAndRate(degraded[k], image.width, image.height, &area);
            ASSERT_GE(q, 0);
            ASSERT_LE(q, 99);
            lower[k] += q < original;
            if (area.area > 0) {
                ++withArea;
                lowerWithArea += q < original;
            } else {
                // No area: consistency 100, clarity 0, shape 100, plus a tenth of the minutia
                // term (at most 99).
                ++withoutArea;
                EXPECT_GE(q, 50) << entry.path << " copy " << k;
                EXPECT_LE(q, 59) << entry.path << " copy " << k;
            }
        }
    }
    int mostCommon = 0;
    for (const auto &[value, count] : histogram) mostCommon = std::max(mostCommon, count);
    std::printf("%zu images rated %d..%d, %zu distinct values, most common value %d times; degraded copies of %d "
                "images lower: blur %d, noise %d, blank %d; copies keeping some area lower: %d of %d; copies "
                "without area: %d\n",
                sample.size(), lowest, highest, histogram.size(), mostCommon, degradedImages, lower[0], lower[1],
                lower[2], lowerWithArea, withArea, withoutArea);
    EXPECT_GE(highest - lowest, 30);
    EXPECT_GE(histogram.size(), 15u);
    EXPECT_LE(mostCommon * 8, static_cast<int>(sample.size()));  // no value holds an eighth
    ASSERT_GT(withArea, 0);
    EXPECT_GE(lowerWithArea * 10, withArea * 9);
}

}  // namespace
}  // namespace tavrin
