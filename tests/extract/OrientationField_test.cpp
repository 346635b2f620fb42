#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "ExtractTestUtil.h"
#include "extract/EstimateBlockDirection.h"
#include "extract/EstimateCoarseBlockDirection.h"
#include "extract/EstimatePixelOrientation.h"
#include "extract/ExtractorState.h"
#include "extract/MarkUnreliable.h"
#include "extract/OrientationTables.h"
#include "extract/QuantiseDirections.h"
#include "extract/RunExtraction.h"
#include "extract/SmoothBlockDirection.h"

namespace tavrin {
namespace {

using test::CodeDistance;
using test::Image;

TEST(OrientationTables, EntriesFollowTheirRules) {
    const std::int16_t *c10 = DoubledCos10000(), *s10 = DoubledSin10000();
    const std::int16_t *c8 = Cos8192(), *s8 = Sin8192();
    const std::uint8_t *at = ArctanTable();
    EXPECT_EQ(c10[0], 10000);
    EXPECT_EQ(c10[60], -9999);  // pi taken as 3.1415926
    EXPECT_EQ(s10[30], 9999);
    EXPECT_EQ(c10[30], 0);
    EXPECT_EQ(c10[20], 5000);
    EXPECT_EQ(c8[0], 8192);
    EXPECT_EQ(s8[60], 8192);
    EXPECT_EQ(c8[60], 0);
    EXPECT_EQ(c8[120], -8192);
    EXPECT_EQ(c8[160], -4096);
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(at[5 * 128 + 0], 60);
    EXPECT_EQ(at[0 * 128 + 5], 0);
    for (int d = 1; d < 128; ++d) EXPECT_EQ(at[d * 128 + d], 30) << d;  // exactly 45 degrees
    EXPECT_EQ(at[127 * 128 + 1], 59);
    for (int i = 0; i < 128 * 128; ++i) ASSERT_LE(at[i], 60);
}

// The reduction to the table's range and two truncations may lose one code, never more; the
// axis directions come out exactly.
TEST(OrientationTables, AverageOfOneDirectionIsThatDirection) {
    for (int code = 0; code < 120; ++code) {
        const int a = AverageDirectionCode(DoubledCos10000()[code], DoubledSin10000()[code], VectorReduction::kDivide);
        const int b = AverageDirectionCode(Cos8192()[2 * code], Sin8192()[2 * code], VectorReduction::kHalve);
        // Many equal vectors add up far beyond the table's range.
        const int c = AverageDirectionCode(64 * Cos8192()[2 * code], 64 * Sin8192()[2 * code], VectorReduction::kDivide);
        for (int v : {a, b, c}) {
            ASSERT_TRUE(v >= 0 && v < 120) << code;
            EXPECT_LE(CodeDistance(v, code), 1) << code;
        }
        if (code % 30 == 0) {
            EXPECT_EQ(a, code);
        }
    }
    // 120 never survives: a doubled angle just below the full turn rounds to code 0.
    EXPECT_EQ(AverageDirectionCode(10000, -1, VectorReduction::kDivide), 0);
}

// The smoother's reduction shifts the signed sums, so a negative odd sum rounds away from
// zero (-3 >> 1 = -2, -129 >> 1 = -65) and may need a different number of shifts than its
// magnitude. Table angles: trunc(atan2(row, column) / 1.5 degrees).
TEST(OrientationTables, SmootherReductionShiftsTheSignedSums) {
    struct Case {
        std::int32_t sc, ss;
        int code;
    } cases[] = {
        {-127, 0, 60},     // in range: a = 0, mirrored to 120
        {300, 100, 6},     // two shifts to (75, 25): a = trunc(18.43 / 1.5) = 12
        {129, -3, 119},    // one shift to (64, -2): a = 1, then 240 - 1 = 239
        {-129, -7, 61},    // (-65, -4): a = trunc(3.52 / 1.5) = 2, 120 - 2, then 240 - 118 = 122
        {-129, -255, 80},  // two shifts, as -128 is still out of range: (-33, -64), a = 41 -> 161
        {-1, -1, 75},      // a = 30 -> 90 -> 150
    };
    for (const Case &c : cases)
        EXPECT_EQ(AverageDirectionCode(c.sc, c.ss, VectorReduction::kHalve), c.code) << c.sc << ", " << c.ss;
}

TEST(QuantiseDirections, ClassTable) {
    struct Case {
        int code, cls;
    } cases[] = {{0, 0}, {7, 0}, {8, 1}, {22, 1}, {23, 2}, {37, 2}, {38, 3}, {52, 3}, {53, 4}, {67, 4}, {68, 5},
                 {82, 5}, {83, 6}, {97, 6}, {98, 7}, {112, 7}, {113, 0}, {119, 0}, {120, 0}, {121, 8}, {127, 8},
                 {128, 8}, {128 + 30, 8}, {255, 8}};
    for (const Case &c : cases) EXPECT_EQ(DirectionClass(c.code), c.cls) << c.code;
}

// Every output depends only on the window round it: a crop that holds the whole window of a
// pixel must give that pixel the same code and reliability. This checks the running sums and
// the ring of source rows against each other at every offset.
TEST(EstimatePixelOrientation, InteriorResultsDoNotDependOnTheCrop) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> grey(0, 255);
    const Image ridges = test::StraightRidges(90, 70, 70, 6, 10.0);
    Image noisy = ridges;
    for (auto &p : noisy.pixels) p = static_cast<std::uint8_t>(std::clamp(p + grey(rng) / 4 - 32, 0, 255));
    Image mask(90, 70, 0);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) mask.at(x, y) = ((x / 9 + y / 7) % 5 == 0) ? 1 : 0;

    for (bool useMask : {false, true}) {
        Image full = noisy, fullCodes(90, 70, 0);
        EstimatePixelOrientation(full.map(), fullCodes.map(), 6, useMask ? ConstByteMap(mask.view()) : ConstByteMap());
        const int cx = 23, cy = 17, cw = 41, ch = 37;  // crop origin and size
        Image crop(cw, ch), cropMask(cw, ch), cropCodes(cw, ch, 0);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                crop.at(x, y) = noisy.at(cx + x, cy + y);
                cropMask.at(x, y) = mask.at(cx + x, cy + y);
            }
        EstimatePixelOrientation(crop.map(), cropCodes.map(), 6, useMask ? ConstByteMap(cropMask.view()) : ConstByteMap());
        int checked = 0;
        for (int y = 7; y < ch - 7; ++y)
            for (int x = 7; x < cw - 7; ++x, ++checked) {
                ASSERT_EQ(cropCodes.at(x, y), fullCodes.at(cx + x, cy + y)) << x << "," << y << " mask " << useMask;
                ASSERT_EQ(crop.at(x, y), full.at(cx + x, cy + y)) << x << "," << y << " mask " << useMask;
            }
        EXPECT_GT(checked, 500);
    }
}

TEST(EstimatePixelOrientation, UniformWindowHasNoDirection) {
    Image flat(30, 30, 140), codes(30, 30, 0);
    codes.at(5, 5) = 0x80;  // an earlier mask survives
    EstimatePixelOrientation(flat.map(), codes.map(), 6, ConstByteMap());
    EXPECT_EQ(codes.at(15, 15), kNoDirection);
    EXPECT_EQ(flat.at(15, 15), 255);
    EXPECT_EQ(codes.at(5, 5), kNoDirection | kMaskedBit);
}

TEST(EstimatePixelOrientation, StraightRidgesGiveTheirDirection) {
    // Half-resolution ridges with a period of 5 pixels, every 7.5 degrees round the half turn.
    for (int step = 0; step < 24; ++step) {
        const double degrees = step * 7.5;
        Image img = test::StraightRidges(64, 64, degrees, 5.0, 10.0);
        Image codes(64, 64, 0);
        EstimatePixelOrientation(img.map(), codes.map(), 6, ConstByteMap());
        const int truth = test::CodeOfDegrees(degrees);
        int within = 0, total = 0;
        for (int y = 8; y < 56; ++y)
            for (int x = 8; x < 56; ++x, ++total) {
                const int c = codes.at(x, y) & 0x7F;
                within += c < 120 && CodeDistance(c, truth) <= 3;
                ASSERT_LT(img.at(x, y), 205) << "clear ridges must be reliable at " << degrees;
            }
        EXPECT_GE(within, total * 95 / 100) << degrees << " degrees";
    }
    // Dark columns: vertical ridges, code near 60.
    Image columns(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) columns.at(x, y) = (x % 4 < 2) ? 30 : 220;
    Image codes(40, 40, 0);
    EstimatePixelOrientation(columns.map(), codes.map(), 6, ConstByteMap());
    EXPECT_LE(CodeDistance(codes.at(20, 20), 60), 3);
}

TEST(MarkUnreliable, MasksWhereReliableValuesAreNoMajority) {
    Image rel(50, 40, 255), codes(50, 40, 10);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 25; ++x) rel.at(x, y) = 100;  // left half reliable
    Image expected = codes;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            int n = 0;
            for (int yy = std::max(0, y - 12); yy <= std::min(39, y + 12); ++yy)
                for (int xx = std::max(0, x - 12); xx <= std::min(49, x + 12); ++xx) n += rel.at(xx, yy) < 205;
            if (n <= 312) expected.at(x, y) |= 0x80;
        }
    MarkUnreliable(codes.map(), rel.view(), 12);
    EXPECT_EQ(codes.pixels, expected.pixels);
    EXPECT_EQ(codes.at(40, 20), 10 | 0x80);
    EXPECT_EQ(codes.at(0, 0), 10 | 0x80);  // all reliable, but only 169 pixels in its clipped window
    EXPECT_EQ(codes.at(5, 20), 10);         // 18 x 25 reliable pixels
}

TEST(BlockDirections, OuterBlocksUndefinedAndMaskingRules) {
    // 8 x 8 blocks of 4 x 4 half-resolution pixels, all at code 30 except one masked block.
    Image codes(32, 32, 30);
    for (int y = 14; y < 22; ++y)
        for (int x = 14; x < 22; ++x) codes.at(x, y) = 30 | 0x80;  // whole window of block (4, 4) masked
    Image blocks(8, 8, 0);
    EstimateBlockDirection(codes.view(), blocks.map());
    for (int i = 0; i < 8; ++i)
        for (int e : {0, 7}) {
            EXPECT_EQ(blocks.at(i, e), 128);
            EXPECT_EQ(blocks.at(e, i), 128);
        }
    EXPECT_EQ(blocks.at(2, 2), 30);
    EXPECT_EQ(blocks.at(4, 4), 0x80);  // no defined pixel: code 0, masked

    // Smoothing keeps a masked block's direction in its low bits; quantising makes it class 8.
    Image smooth = blocks;
    smooth.at(4, 4) = 30 | 0x80;
    SmoothBlockDirection(smooth.map());
    EXPECT_EQ(smooth.at(4, 4) & 0x80, 0x80);
    EXPECT_LE(CodeDistance(smooth.at(3, 3) & 0x7F, 30), 8);  // pulled a little by the outer ring's code 0
    QuantiseDirections(smooth.map());
    EXPECT_EQ(smooth.at(4, 4), 8);
    EXPECT_EQ(smooth.at(0, 0), 8);  // the outer ring (128) is class 8 as well
    EXPECT_EQ(smooth.at(2, 2), 2);  // code near 30: class 2
}

TEST(BlockDirections, CoarseBlocksUseMaskedDirectionsButCountThemUndefined) {
    Image codes(20, 12, 45 | 0x80);  // all masked, direction 45
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) codes.at(x, y) = 45;  // first block unmasked
    codes.at(16, 8) = kNoDirection;
    Image coarse(3, 2, 0);
    EstimateCoarseBlockDirection(codes.view(), coarse.map());
    EXPECT_EQ(coarse.at(0, 0), 45);
    EXPECT_EQ(coarse.at(1, 0), 45 | 0x80);
    EXPECT_EQ(coarse.at(2, 1), 45 | 0x80);  // partial block 4 x 4
    Image none(8, 8, kNoDirection), one(1, 1, 0);
    EstimateCoarseBlockDirection(none.view(), one.map());
    EXPECT_EQ(one.at(0, 0), kNoDirection | 0x80);
}

// Through the whole front end: the first-pass pixel orientation follows synthetic ridges of
// known direction over the fingerprint area.
TEST(OrientationField, FrontEndFollowsStraightAndCircularRidges) {
    ExtractorState state;
    std::vector<std::uint8_t> out(600);
    std::int32_t length = 0;
    for (double degrees : {0.0, 22.5, 40.0, 67.5, 90.0, 135.0, 160.0}) {
        const Image img = test::StraightRidges(300, 300, degrees, 9.0, 0.8);
        ReleaseExtractor(state);
        ASSERT_EQ(ConfigureExtractor(state, 300, 300, 500, 600), 0);
        test::RecordingObserver seen;
        RunExtraction(state, img.pixels.data(), out.data(), &length, &seen);
        const test::RecordedStage *po = seen.Find("pixel-orientation-1");
        ASSERT_NE(po, nullptr);
        const int truth = test::CodeOfDegrees(degrees);
        int within = 0, total = 0;
        for (int y = 0; y < po->height; ++y)
            for (int x = 0; x < po->width; ++x) {
                // Well inside the ridge ellipse (half-resolution, padded frame).
                const double ex = (2 * x - state.geometry.padLeft - 150.0) / 120.0;
                const double ey = (2 * y - state.geometry.padTop - 150.0) / 120.0;
                if (ex * ex + ey * ey > 0.7 * 0.7) continue;
                ++total;
                const int c = po->pixels[static_cast<std::size_t>(y) * po->width + x];
                within += (c & 0x80) == 0 && CodeDistance(c, truth) <= 3;
            }
        EXPECT_GE(within, total * 95 / 100) << degrees << " degrees: " << within << " of " << total;
    }

    const Image rings = test::ConcentricRidges(300, 300, 150, 150, 9.0);
    ReleaseExtractor(state);
    ASSERT_EQ(ConfigureExtractor(state, 300, 300, 500, 600), 0);
    test::RecordingObserver seen;
    RunExtraction(state, rings.pixels.data(), out.data(), &length, &seen);
    const test::RecordedStage *po = seen.Find("pixel-orientation-1");
    ASSERT_NE(po, nullptr);
    int within = 0, total = 0;
    for (int y = 0; y < po->height; ++y)
        for (int x = 0; x < po->width; ++x) {
            const double dx = 2 * x - state.geometry.padLeft - 150.0, dy = 2 * y - state.geometry.padTop - 150.0;
            const double r = std::hypot(dx, dy);
            if (r < 24 || r > 100) continue;  // off the centre, inside the ridge area
            ++total;
            const int truth = test::CodeOfDegrees(std::atan2(dy, dx) * 180 / test::kPi + 90);
            const int c = po->pixels[static_cast<std::size_t>(y) * po->width + x];
            within += (c & 0x80) == 0 && CodeDistance(c, truth) <= 3;
        }
    EXPECT_GE(within, total * 90 / 100) << within << " of " << total;
}

}  // namespace
}  // namespace tavrin
