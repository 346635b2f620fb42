/*
 * Checks the directional filter from its table outwards: first the shape of the kernels, then how
 * orientation codes and ridge periods select one, then the filtered image. The filter works in
 * place, so a test that needs the input keeps a copy. Orientation has one cell per 2 x 2 pixels,
 * the period one per 8 x 8. The main test recomputes each pixel by a plain weighted sum, and both
 * vector forms must match it exactly.
 */
#include "minutiae/DirectionalFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "minutiae/BinariseRidges.h"
#include "minutiae/DirectionalKernels.h"
#include "minutiae/SyntheticRidges.h"

namespace tavrin {
namespace {

// Adds the full 9 x 9 window of the largest kernel; smaller ones hold zeros beyond their reach. On
// uniform grey the filter response is this sum times the grey, which the threshold cases below
// build on.
int KernelSum(const DirectionalKernel &k) {
    int sum = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) sum += k.at(dy, dx);
    return sum;
}

TEST(DirectionalKernels, BandsRunAlongTheirClassDirection) {
    for (int s = 0; s < kFilterSizes; ++s)
        for (int d = 0; d < kFilterClasses; ++d) {
            SCOPED_TRACE(testing::Message() << "size " << s << " class " << d);
            const DirectionalKernel &k = FilterKernel(s, d);
            EXPECT_EQ(k.reach, 2 + s);
            EXPECT_EQ(k.at(0, 0), 100);
            // Second moments of the positive weights; the angle of their main axis is the band's
            // direction. Negative weights are skipped, as they are not part of the band.
            double sxx = 0, syy = 0, sxy = 0;
            bool symmetric = true;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    const int w = k.at(dy, dx);
                    if (std::abs(dy) > k.reach || std::abs(dx) > k.reach) {
                        EXPECT_EQ(w, 0);
                    }
                    symmetric = symmetric && w == k.at(-dy, -dx);
                    if (w <= 0) continue;
                    sxx += w * dx * dx;
                    syy += w * dy * dy;
                    sxy += w * dx * dy;
                }
            // Each kernel is point symmetric except size 2, class 4, where (-3, 2) holds 49 and
            // (3, -2) holds 50. Evening out the table breaks this test.
            EXPECT_EQ(symmetric, !(s == 2 && d == 4));
            // The positive band's axis (rows downwards) lies within 12 degrees of d x 22.5.
            double axis = 0.5 * std::atan2(2 * sxy, sxx - syy) * 180 / std::numbers::pi;
            if (axis < 0) axis += 180;
            double diff = std::fabs(axis - 22.5 * d);
            // An axis has no sign, so 178 degrees is 2 away from class 0, not 178.
            diff = std::min(diff, 180 - diff);
            EXPECT_LT(diff, 12.0) << "axis " << axis;
        }
    EXPECT_EQ(KernelSum(FilterKernel(1, 0)), -4);
    EXPECT_EQ(KernelSum(FilterKernel(1, 1)), 2);
    EXPECT_EQ(FilterKernel(2, 4).at(-3, 2), 49);
    EXPECT_EQ(FilterKernel(2, 4).at(3, -2), 50);
}

TEST(DirectionalKernels, ClassAndSizeBorders) {
    // Classes are 15 codes wide around multiples of 15, so class 1 takes 8 to 22. Codes 113 to 120
    // wrap round to class 0, since 120 codes make half a turn.
    const std::pair<int, int> classes[] = {{0, 0}, {7, 0}, {8, 1}, {22, 1}, {23, 2}, {52, 3}, {53, 4}, {67, 4},
                                           {68, 5}, {97, 6}, {98, 7}, {112, 7}, {113, 0}, {120, 0}};
    for (const auto &[code, cls] : classes) EXPECT_EQ(FilterClassOfCode(code), cls) << code;
    // Size does not simply grow with the period: 36 to 65 takes the 5 x 5 kernel, 66 to 104 the 7
    // x 7 and 105 upwards the 9 x 9, but periods below 36, with 0 among them, go back to 7 x 7.
    const std::pair<int, int> sizes[] = {{0, 1}, {35, 1}, {36, 0}, {65, 0}, {66, 1}, {104, 1}, {105, 2}, {200, 2}, {252, 2}, {255, 2}};
    for (const auto &[period, size] : sizes) EXPECT_EQ(FilterSizeForPeriod(period), size) << period;
}

// An image with its two coarser maps, each filled with one value, so that grey, code and period
// describe a case fully. Filter overwrites the image, so an object serves one run.
struct Maps {
    int w, h;
    std::vector<std::uint8_t> image, orientation, period;
    Maps(int width, int height, std::uint8_t grey, std::uint8_t code, std::uint8_t p)
        : w(width), h(height), image(width * height, grey), orientation((width / 2) * (height / 2), code),
          period((width / 8) * (height / 8), p) {}
    void Filter() {
        DirectionalFilter(ByteMap(image.data(), w, h), ConstByteMap(orientation.data(), w / 2, h / 2),
                          ConstByteMap(period.data(), w / 8, h / 8));
    }
    std::uint8_t at(int x, int y) const { return image[y * w + x]; }
};

TEST(DirectionalFilter, UniformGreyAgainstTheThreshold) {
    struct Case { int code, period, grey, out; };
    // The comparison is strict: grey 48 gives 48 x -4 = -192, above -196, so 200, while 49 lands
    // on -196 and gives 0.
    const Case cases[] = {
        {0, 0, 48, 200}, {0, 0, 49, 0},        // 7 x 7 class 0 sums to -4, threshold -196
        {15, 80, 49, 0}, {15, 80, 50, 200},    // 7 x 7 class 1 sums to 2, threshold 98
        {127, 80, 10, 200}, {130, 80, 240, 200}, {0x80 | 30, 80, 0, 200},  // no usable direction
        {60, 50, 12, 200},                     // 5 x 5 class 4 sums to -2: -24 > -25
        {60, 50, 13, 0},                       // -26 is not
        {60, 50, 200, 0},
    };
    for (const Case &c : cases) {
        Maps m(32, 32, static_cast<std::uint8_t>(c.grey), static_cast<std::uint8_t>(c.code), static_cast<std::uint8_t>(c.period));
        m.Filter();
        EXPECT_EQ(m.at(16, 16), c.out) << "code " << c.code << " period " << c.period << " grey " << c.grey;
    }
}

// Both forms, at sizes about the groups of eight and sixteen pixels, with orientation and
// period maps a cell short of the image on the right and below.
TEST(DirectionalFilter, EqualsTheDirectSumAndLeavesTheFrameUnfiltered) {
    const std::pair<int, int> sizes[] = {{48, 40}, {33, 17}, {41, 23}, {57, 30}, {71, 26}};
    for (const auto &[w, h] : sizes)
        for (VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const int cw = w / 2, ch = h / 2, bw = w / 8, bh = h / 8;
            const auto grey = test::RandomBytes(w * h, 21 + w);
            auto orientation = test::RandomBytes(cw * ch, 22 + w, 0, 140);
            auto period = test::RandomBytes(bw * bh, 23 + w, 30, 120);
            period[bw + 1] = 255;
            period[2] = 0;
            auto image = grey;
            DirectionalFilter(ByteMap(image.data(), w, h), ConstByteMap(orientation.data(), cw, ch), ConstByteMap(period.data(), bw, bh),
                              form);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int expected;
                    // Rows are tested before columns, so the corners keep their grey; only in the
                    // rows between do the 8 outer columns become 0.
                    if (y < 8 || y >= h - 8) expected = grey[y * w + x];
                    else if (x < 8 || x >= w - 8) expected = 0;
                    else {
                        const int o = x / 2 < cw && y / 2 < ch ? orientation[(y / 2) * cw + x / 2] : 255;
                        if (o > 120) expected = 200;
                        else {
                            const int p = x / 8 < bw && y / 8 < bh ? period[(y / 8) * bw + x / 8] : 0;
                            const int s = FilterSizeForPeriod(p), d = FilterClassOfCode(o);
                            // The longest reach is 4 and the frame is 8 wide, so the window stays
                            // inside the image without clamping.
                            const DirectionalKernel &k = FilterKernel(s, d);
                            int r = 0;
                            for (int dy = -k.reach; dy <= k.reach; ++dy)
                                for (int dx = -k.reach; dx <= k.reach; ++dx) r += k.at(dy, dx) * grey[(y + dy) * w + x + dx];
                            expected = r > FilterThreshold(s, d) ? 200 : 0;
                        }
                    }
                    ASSERT_EQ(image[y * w + x], expected) << x << "," << y;
                }
        }
}

TEST(DirectionalFilter, TinyImagesAndShortMaps) {
    // The first two sizes have no pixel inside the frame, so their calls only have to return; 17 x
    // 17 has exactly one, at (8, 8).
    for (const auto &[w, h] : {std::pair{1, 1}, std::pair{16, 16}, std::pair{17, 17}, std::pair{40, 17}, std::pair{17, 40}}) {
        auto image = test::RandomBytes(w * h, 3);
        std::uint8_t code = 30, period = 80;
        // One-entry maps: the cells beyond them count as no direction and period 0.
        DirectionalFilter(ByteMap(image.data(), w, h), ConstByteMap(&code, 1, 1), ConstByteMap(&period, 1, 1));
        for (int y = 8; y < h - 8; ++y)
            for (int x = 8; x < w - 8; ++x)
                if (x >= 2 || y >= 2) {
                    EXPECT_EQ(image[y * w + x], 200);
                }
    }
}

}  // namespace
}  // namespace tavrin
