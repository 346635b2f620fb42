// Resampling to 500 dpi and framing of the libfprint driver module.
#include "GreyFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "common/TestData.h"

namespace fprintdrv {
namespace {

GreyImage RandomImage(int width, int height, unsigned seed) {
    GreyImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height))};
    std::mt19937 random(seed);
    for (auto &p : image.pixels) p = static_cast<std::uint8_t>(random() & 0xFF);
    return image;
}

TEST(FprintResolution, PpmmBecomesWholeDpiAndUnknownIs500) {
    struct Case {
        double ppmm;
        int dpi;
    };
    const Case cases[] = {
        {0.0, 500},       // libfprint's "unknown"
        {-3.0, 500},      // nonsense
        {1e-9, 500},      // would round to 0 dpi
        {std::numeric_limits<double>::quiet_NaN(), 500},
        {std::numeric_limits<double>::infinity(), 500},
        {19.685, 500},    // 500 ppi
        {39.37, 1000},
        {22.4, 569},      // 568.96
        {15.0, 381},
        {3.0, 500},       // 76 dpi: below the plausible range
        {100.0, 500},     // 2540 dpi: above it
    };
    for (const Case &c : cases) EXPECT_EQ(DpiFromPpmm(c.ppmm), c.dpi) << "ppmm " << c.ppmm;
}

TEST(FprintResolution, ResampledSizesRoundToNearest) {
    struct Case {
        int size, dpi, expected;
    };
    const Case cases[] = {
        {388, 500, 388}, {296, 569, 260}, {560, 569, 492}, {100, 1000, 50}, {101, 1000, 51},
        {100, 250, 200}, {1, 2000, 1},    {0, 569, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(ResampledSize(c.size, c.dpi), c.expected) << c.size << " at " << c.dpi;
}

TEST(FprintResample, At500DpiTheImageIsUnchanged) {
    const GreyImage source = RandomImage(37, 23, 1);
    const GreyImage out = ResampleTo500(source.view(), 500);
    EXPECT_EQ(out.width, 37);
    EXPECT_EQ(out.height, 23);
    EXPECT_EQ(out.pixels, source.pixels);
}

TEST(FprintResample, HalvingAveragesEachTwoByTwoBlockExactly) {
    // At 1000 dpi output pixel (x, y) sits on the corner shared by source pixels 2x..2x+1 and
    // 2y..2y+1: each weight is a half, so the value is their mean rounded half up.
    const GreyImage source = RandomImage(64, 50, 2);
    const GreyImage out = ResampleTo500(source.view(), 1000);
    ASSERT_EQ(out.width, 32);
    ASSERT_EQ(out.height, 25);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const GreyView s = source.view();
            const int sum = s.at(2 * x, 2 * y) + s.at(2 * x + 1, 2 * y) + s.at(2 * x, 2 * y + 1) +
                            s.at(2 * x + 1, 2 * y + 1);
            ASSERT_EQ(out.view().at(x, y), (sum + 2) / 4) << x << "," << y;
        }
}

TEST(FprintResample, FlatStaysFlatAndRampsAreSampledExactly) {
    for (int dpi : {250, 333, 569, 1234, 2000}) {
        GreyImage flat{40, 30, std::vector<std::uint8_t>(1200, 173)};
        const GreyImage out = ResampleTo500(flat.view(), dpi);
        for (std::uint8_t p : out.pixels) ASSERT_EQ(p, 173) << dpi << " dpi";

        // A left-to-right ramp (value = column): bilinear sampling is exact on it, so every
        // pixel is its source position, (2x + 1) * dpi / 1000 - 1/2 clamped to the image,
        // rounded half up.
        GreyImage ramp{256, 4, std::vector<std::uint8_t>(1024)};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 256; ++x) ramp.pixels[std::size_t(y) * 256 + std::size_t(x)] = std::uint8_t(x);
        const GreyImage r = ResampleTo500(ramp.view(), dpi);
        ASSERT_EQ(r.width, ResampledSize(256, dpi));
        ASSERT_EQ(r.height, ResampledSize(4, dpi));
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const long long pos = std::clamp((2LL * x + 1) * dpi - 500, 0LL, 255LL * 1000);
                ASSERT_EQ(r.view().at(x, y), (pos + 500) / 1000) << dpi << " dpi x " << x;
            }
    }
}

TEST(FprintResample, RealImageAt569DpiKeepsItsGreyRangeAndIsRepeatable) {
    TAVRIN_REQUIRE_DATA();
    const auto images = tavrin::test::ListDataSet("fvc2002_db2_b");  // a 569 dpi sensor
    ASSERT_FALSE(images.empty());
    const tavrin::io::GreyImage image = tavrin::test::LoadImageOrFail(images.front().path);
    const GreyView view{image.pixels.data(), image.width, image.height};
    const GreyImage a = ResampleTo500(view, 569), b = ResampleTo500(view, 569);
    EXPECT_EQ(a.width, ResampledSize(image.width, 569));
    EXPECT_EQ(a.height, ResampledSize(image.height, 569));
    EXPECT_EQ(a.pixels, b.pixels);
    // Every value is a weighted mean of source values: none leaves the source's range, and
    // the mean grey moves by less than one level.
    const auto [lo, hi] = std::minmax_element(image.pixels.begin(), image.pixels.end());
    long long sumIn = 0, sumOut = 0;
    for (std::uint8_t p : image.pixels) sumIn += p;
    for (std::uint8_t p : a.pixels) {
        ASSERT_GE(p, *lo);
        ASSERT_LE(p, *hi);
        sumOut += p;
    }
    EXPECT_NEAR(double(sumOut) / double(a.pixels.size()), double(sumIn) / double(image.pixels.size()), 1.0);
}

TEST(FprintFrame, ImagesAreCentredOnWhiteOrCroppedEqually) {
    // A 5 x 3 image with distinct values 1..15.
    GreyImage image{5, 3, {}};
    for (int i = 0; i < 15; ++i) image.pixels.push_back(std::uint8_t(i + 1));
    struct Case {
        int width, height;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {5, 3, image.pixels},
        // Two columns and two rows more: one of white on each side.
        {7, 5, {255, 255, 255, 255, 255, 255, 255,  //
                255, 1,   2,   3,   4,   5,   255,  //
                255, 6,   7,   8,   9,   10,  255,  //
                255, 11,  12,  13,  14,  15,  255,  //
                255, 255, 255, 255, 255, 255, 255}},
        // One column more: the odd one on the right.
        {6, 3, {1, 2, 3, 4, 5, 255, 6, 7, 8, 9, 10, 255, 11, 12, 13, 14, 15, 255}},
        // Smaller: equal margins cut, the odd one on the right and at the bottom.
        {3, 1, {7, 8, 9}},
        {2, 2, {2, 3, 7, 8}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitToFrame(image.view(), c.width, c.height), c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(FitToFrame(GreyView{}, 2, 2), std::vector<std::uint8_t>(4, 255));
}

}  // namespace
}  // namespace fprintdrv
