/*
 * Checks BinariseRidges on synthetic ridges, on noise without a direction and on very small
 * images. The call works in place: the grey image goes in and the same buffer comes back holding 0
 * for ridge and 200 for background, so each test reads its result from the array it filled. The
 * direction map has one cell per 2 x 2 pixels and the period map one per 8 x 8, and both are
 * filled before the call.
 */
#include "minutiae/BinariseRidges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "minutiae/SyntheticRidges.h"

namespace tavrin {
namespace {

TEST(BinariseRidges, RidgesOnTheDarkHalfOfEveryPeriod) {
    const int w = 128, h = 128;
    for (double angle : {0.0, 22.5, 45.0, 67.5, 90.0, 112.5, 135.0, 157.5, 10.0, 100.0})
        for (double period : {5.0, 8.0, 11.0}) {
            SCOPED_TRACE(testing::Message() << angle << " degrees, period " << period);
            const test::RidgePattern p{angle, period, 60, 128};
            auto image = test::MakeRidgeImage(p, w, h, 10.0, 5);
            std::vector<std::uint8_t> orientation((w / 2) * (h / 2), static_cast<std::uint8_t>(test::DirectionCode(angle)));
            // Tenths of a pixel: a period of 8.0 is stored as 80.
            std::vector<std::uint8_t> periods((w / 8) * (h / 8), static_cast<std::uint8_t>(std::lround(10 * period)));
            BinariseRidges(ByteMap(image.data(), w, h), ConstByteMap(orientation.data(), w / 2, h / 2),
                           ConstByteMap(periods.data(), w / 8, h / 8));
            int agree = 0, counted = 0, ridge = 0, inner = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t v = image[y * w + x];
                    ASSERT_TRUE(v == 0 || v == 200);
                    if (x < 8 || y < 8 || x >= w - 8 || y >= h - 8) {
                        ASSERT_EQ(v, 200);
                        continue;
                    }
                    ++inner;
                    ridge += v == 0;
                    const double c = std::cos(test::RidgePhase(p, x, y));  // 1 on ridge centres
                    // This drops phases 60 to 120 degrees from a ridge centre, a third of each
                    // period; at 8 pixels, those about 1.3 to 2.7 pixels away.
                    if (std::fabs(c) < 0.5) continue;  // near the ridge edges either answer is fair
                    ++counted;
                    agree += (c > 0) == (v == 0);
                }
            EXPECT_GT(agree, 0.97 * counted);
            EXPECT_NEAR(double(ridge) / inner, 0.5, 0.15);  // the narrow kernels favour ridges a little
        }
}

TEST(BinariseRidges, NoDirectionIsBackgroundAndTheFrameIsWhite) {
    const int w = 40, h = 32;
    auto image = test::RandomBytes(w * h, 9);
    std::vector<std::uint8_t> orientation((w / 2) * (h / 2), 127);
    // The period is a usable 8 pixels everywhere, so a white interior comes from the direction
    // code 127 alone.
    std::vector<std::uint8_t> periods((w / 8) * (h / 8), 80);
    BinariseRidges(ByteMap(image.data(), w, h), ConstByteMap(orientation.data(), w / 2, h / 2),
                   ConstByteMap(periods.data(), w / 8, h / 8));
    for (auto v : image) ASSERT_EQ(v, 200);
}

TEST(BinariseRidges, TinyImages) {
    // Only 24 x 24 has pixels inside the 8-pixel frame, an 8 x 8 square in the middle.
    for (const auto &[w, h] : {std::pair{1, 1}, std::pair{8, 8}, std::pair{17, 9}, std::pair{24, 24}}) {
        auto image = test::RandomBytes(w * h, 4);
        // Dividing by 2 or 8 gives 0 for a 1 x 1 image, so each map is kept at one cell or more.
        std::vector<std::uint8_t> orientation(std::max(1, (w / 2) * (h / 2)), 0), periods(std::max(1, (w / 8) * (h / 8)), 0);
        BinariseRidges(ByteMap(image.data(), w, h), ConstByteMap(orientation.data(), std::max(1, w / 2), std::max(1, h / 2)),
                       ConstByteMap(periods.data(), std::max(1, w / 8), std::max(1, h / 8)));
        for (auto v : image) EXPECT_TRUE(v == 0 || v == 200);
        for (int x = 0; x < w; ++x) EXPECT_EQ(image[x], 200);
    }
}

}  // namespace
}  // namespace tavrin
