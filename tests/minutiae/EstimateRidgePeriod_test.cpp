/*
 * Checks the map of ridge periods, one byte per 8 x 8 block in tenths of a pixel. Each test
 * supplies an image and a direction class per block, runs the estimate and reads the blocks back.
 * The outermost ring and blocks without a direction give 0. A block that cannot be measured is
 * filled from its neighbours, and ends at 255 if none of them was measured.
 */
#include "minutiae/EstimateRidgePeriod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "minutiae/SampleRidgeSignatures.h"
#include "minutiae/SyntheticRidges.h"

namespace tavrin {
namespace {

struct PeriodRun {
    std::vector<std::uint8_t> periods;
    int columns, rows;
    std::uint8_t at(int c, int r) const { return periods[r * columns + c]; }
};

PeriodRun Estimate(const std::vector<std::uint8_t> &image, int w, int h, const std::vector<std::uint8_t> &classes) {
    // Prefilled with 0xAB, so a block the estimate fails to write does not pass for 0 or 255.
    // `classes` must hold (w / 8) x (h / 8) entries, as it also sets the size of the result.
    PeriodRun run{std::vector<std::uint8_t>(classes.size(), 0xAB), w / 8, h / 8};
    EstimateRidgePeriod(ConstByteMap(image.data(), w, h), ConstByteMap(classes.data(), run.columns, run.rows),
                        ByteMap(run.periods.data(), run.columns, run.rows));
    return run;
}

TEST(EstimateRidgePeriod, CosineRowsOfPeriodEightGiveEighty) {
    const int w = 128, h = 128;
    std::vector<std::uint8_t> image(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[y * w + x] = static_cast<std::uint8_t>(std::lround(128 + 100 * std::cos(2 * 3.14159265358979 * y / 8)));
    const PeriodRun run = Estimate(image, w, h, std::vector<std::uint8_t>((w / 8) * (h / 8), 0));
    for (int r = 0; r < run.rows; ++r)
        for (int c = 0; c < run.columns; ++c) {
            const bool ring = c == 0 || r == 0 || c == run.columns - 1 || r == run.rows - 1;
            ASSERT_EQ(run.at(c, r), ring ? 0 : 80) << c << "," << r;
        }
}

TEST(EstimateRidgePeriod, StraightRidgesOfEveryClassWithinTenPercent) {
    const int w = 160, h = 160;
    for (int d = 0; d < kDirectionClasses; ++d)
        for (double period : {5.0, 7.0, 9.0, 12.0, 16.0}) {
            SCOPED_TRACE(testing::Message() << "class " << d << " period " << period);
            const auto image = test::MakeRidgeImage({d * 22.5, period, 90, 128}, w, h, 8.0, 3 + d);
            const PeriodRun run = Estimate(image, w, h, std::vector<std::uint8_t>((w / 8) * (h / 8), static_cast<std::uint8_t>(d)));
            // Ten percent of the expected 10 x period is just `period`: for 5.0 the value must lie
            // within 50 +- 5. The loops leave out the ring, which stays 0.
            for (int r = 1; r <= run.rows - 2; ++r)
                for (int c = 1; c <= run.columns - 2; ++c)
                    EXPECT_NEAR(run.at(c, r), 10 * period, period) << c << "," << r;
        }
}

TEST(EstimateRidgePeriod, BackgroundEverywhereGivesZeros) {
    const int w = 64, h = 48;
    // The image is noise, so the zeros must come from the class map alone.
    const auto image = test::RandomBytes(w * h, 8);
    const PeriodRun run = Estimate(image, w, h, std::vector<std::uint8_t>((w / 8) * (h / 8), kNoDirectionClass));
    for (auto v : run.periods) EXPECT_EQ(v, 0);
}

TEST(EstimateRidgePeriod, FlatAreaWithoutMeasuredNeighboursEndsAt255) {
    const int w = 64, h = 64;
    std::vector<std::uint8_t> image(w * h, 140);
    std::vector<std::uint8_t> classes((w / 8) * (h / 8), kNoDirectionClass);
    // Blocks (3, 3) and (4, 3) are the only ones with a direction. Both are flat, and each has
    // only the other, also unmeasured, to borrow from. Background at (2, 3) stays 0 and is not
    // filled.
    classes[3 * 8 + 3] = 0;
    classes[3 * 8 + 4] = 2;
    const PeriodRun run = Estimate(image, w, h, classes);
    EXPECT_EQ(run.at(3, 3), 255);
    EXPECT_EQ(run.at(4, 3), 255);
    EXPECT_EQ(run.at(2, 3), 0);
}

TEST(EstimateRidgePeriod, UnusableBlockIsFilledFromItsNeighbours) {
    // Period-10 ridges with one flat block in their middle.
    const int w = 128, h = 128;
    auto image = test::MakeRidgeImage({0.0, 10.0, 90, 128}, w, h);
    for (int y = 60; y < 68; ++y)  // block (7, 7) and the rows its samples read
        for (int x = 48; x < 80; ++x) image[y * w + x] = 128;
    const PeriodRun run = Estimate(image, w, h, std::vector<std::uint8_t>((w / 8) * (h / 8), 0));
    // The flattened area must come out like the rest, at 100 +- 10, although it has no contrast of
    // its own.
    for (int r = 1; r <= run.rows - 2; ++r)
        for (int c = 1; c <= run.columns - 2; ++c) EXPECT_NEAR(run.at(c, r), 100, 10) << c << "," << r;
}

TEST(EstimateRidgePeriod, DegenerateMapsStayInBounds) {
    struct Case { int w, h, columns, rows; };
    // Only maps with at least 3 blocks each way have any inside the ring. The last case claims 5 x
    // 5 blocks over an image of one block, so reads must be held to the image, not to the map.
    for (const Case c : {Case{8, 8, 1, 1}, Case{16, 16, 2, 2}, Case{24, 24, 3, 3}, Case{24, 16, 3, 2}, Case{40, 24, 5, 3},
                         Case{8, 8, 5, 5}}) {
        SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
        const auto image = test::RandomBytes(c.w * c.h, 5);
        for (std::uint8_t cls : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{7}, std::uint8_t{8}, std::uint8_t{200}}) {
            std::vector<std::uint8_t> classes(c.columns * c.rows, cls), periods(classes.size(), 0xAB);
            EstimateRidgePeriod(ConstByteMap(image.data(), c.w, c.h), ConstByteMap(classes.data(), c.columns, c.rows),
                                ByteMap(periods.data(), c.columns, c.rows));
            for (int r = 0; r < c.rows; ++r)
                for (int col = 0; col < c.columns; ++col) {
                    const bool ring = col == 0 || r == 0 || col == c.columns - 1 || r == c.rows - 1;
                    const int v = periods[r * c.columns + col];
                    // Classes 8 and 200 both count as no direction. For the others noise has no
                    // true period, so 40 to 200 is accepted, or 252 and above.
                    if (ring || cls >= 8) EXPECT_EQ(v, 0);
                    else EXPECT_TRUE(v >= 252 || (v >= 40 && v <= 200)) << v;
                }
        }
    }
}

}  // namespace
}  // namespace tavrin
