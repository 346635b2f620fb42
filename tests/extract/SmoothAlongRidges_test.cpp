/*
 * Checks smoothing of a grey image along a map of direction codes, where one code step is 1.5
 * degrees and 127 means no direction. The kernel table is examined first for its weight sum,
 * reach, axis and symmetry, since the smoothing results depend on it. SmoothAlongRidges overwrites
 * the image it is given, so tests that compare with the input copy it, or compute their expected
 * result, before the call. Expected values come from a slow per-pixel reference, from plain
 * averages written out in the test, or from clean synthetic ridges.
 */
#include "extract/SmoothAlongRidges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include "minutiae/SyntheticRidges.h"

namespace tavrin {
namespace {

using test::RandomBytes;

// Straightforward per-pixel form: clipped kernel or clipped 3 x 3 mean from a copy.
std::vector<std::uint8_t> ReferenceSmooth(const std::vector<std::uint8_t> &src, int w, int h,
                                          const std::vector<std::uint8_t> &codes, int cw, int ch, int cell) {
    const auto &kernels = RidgeLineKernels();
    std::vector<std::uint8_t> out(src.size());
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Bit 7 is only a mask flag and is dropped before the code is used. Pixels beyond the
            // map take its last row or column: with cell 2 and two columns, x = 19 gives 9,
            // clamped to 1.
            const int code = codes[std::min(y / cell, ch - 1) * cw + std::min(x / cell, cw - 1)] & 0x7F;
            // The total gathers only the weights really used, so a window cut by the border is
            // still a true average.
            long sum = 0, total = 0;
            if (code == 127) {
                // A corner pixel averages 4 values, an edge pixel 6 and an inner one 9, if the
                // image is at least 2 x 2.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (inside(x + dx, y + dy)) sum += src[(y + dy) * w + x + dx], ++total;
            } else {
                // Random test codes may be 120 to 126; they wrap to kernels 0 to 6.
                const auto &k = kernels[code % 120];
                sum = static_cast<long>(k.centre) * src[y * w + x];
                total = k.centre;
                // A kernel stores one tap of each symmetric pair, so it is applied at the offset
                // and at its opposite. Near a border one of the two may be clipped while the other
                // counts.
                for (int i = 0; i < k.pairCount; ++i)
                    for (int sign : {1, -1}) {
                        const int xx = x + sign * k.pairs[i].dx, yy = y + sign * k.pairs[i].dy;
                        if (inside(xx, yy)) sum += static_cast<long>(k.pairs[i].weight) * src[yy * w + xx], total += k.pairs[i].weight;
                    }
            }
            // The division truncates, and the tests compare for equality, so the smoother must
            // round down as well.
            out[y * w + x] = static_cast<std::uint8_t>(sum / total);
        }
    return out;
}

TEST(RidgeLineKernels, EveryKernelIsANormalisedLineAlongItsCode) {
    const auto &kernels = RidgeLineKernels();
    for (int code = 0; code < kRidgeKernelCount; ++code) {
        SCOPED_TRACE(code);
        const RidgeLineKernel &k = kernels[code];
        long total = k.centre;
        double sxx = 0, syy = 0, sxy = 0;
        // Starting with the centre in the set makes a pair with offset (0, 0) fail too, as it
        // would count the centre again. Inserting both ends of each pair also catches a pair
        // listed a second time with its signs swapped.
        std::set<std::pair<int, int>> seen{{0, 0}};
        for (int i = 0; i < k.pairCount; ++i) {
            const auto &t = k.pairs[i];
            // Each stored weight acts on two pixels, so it counts twice while the centre counts
            // once.
            total += 2L * t.weight;
            EXPECT_GT(t.weight, 0);
            EXPECT_LE(std::abs(t.dx), kRidgeKernelReach);
            EXPECT_LE(std::abs(t.dy), kRidgeKernelReach);
            EXPECT_TRUE(seen.insert({t.dx, t.dy}).second && seen.insert({-t.dx, -t.dy}).second) << "tap used twice";
            sxx += 2.0 * t.weight * t.dx * t.dx;
            syy += 2.0 * t.weight * t.dy * t.dy;
            sxy += 2.0 * t.weight * t.dx * t.dy;
        }
        EXPECT_EQ(total, kRidgeKernelTotal);
        // Along a row or a column the line is 5 pairs and the centre, 11 pixels. Slanted kernels
        // spread over neighbouring pixels and need 11 to 15 pairs.
        if (code == 0 || code == 60) EXPECT_EQ(k.pairCount, 5);
        else {
            EXPECT_GE(k.pairCount, 11);
            EXPECT_LE(k.pairCount, 15);
        }
        // Principal axis of the weights (rows downwards) is the kernel's direction.
        double axis = 0.5 * std::atan2(2 * sxy, sxx - syy) * 180.0 / std::numbers::pi;
        // Half of atan2 lies between -90 and 90 degrees, while codes run from 0 up to 180, so
        // negative axes move up by half a turn.
        if (axis < 0) axis += 180;
        double diff = std::fabs(axis - 1.5 * code);
        // Directions repeat after 180 degrees: an axis of 179.8 against code 0 differs by 0.2, not
        // 179.8.
        diff = std::min(diff, 180 - diff);
        EXPECT_LT(diff, 1.0) << "axis " << axis;
    }
}

TEST(RidgeLineKernels, TurnAndMirrorAgreeOnTheDiagonals) {
    // Code 90 comes from turning code 30; mirroring code 30 must give the same taps.
    const auto &kernels = RidgeLineKernels();
    // Both ends of each pair go into the set, so the comparison does not depend on which end a
    // kernel stores.
    auto taps = [](const RidgeLineKernel &k, bool mirror) {
        std::set<std::tuple<int, int, int>> s;
        for (int i = 0; i < k.pairCount; ++i) {
            const int dx = k.pairs[i].dx, dy = mirror ? -k.pairs[i].dy : k.pairs[i].dy;
            s.insert({dx, dy, k.pairs[i].weight});
            s.insert({-dx, -dy, k.pairs[i].weight});
        }
        return s;
    };
    EXPECT_EQ(taps(kernels[90], false), taps(kernels[30], true));
    EXPECT_EQ(kernels[90].centre, kernels[30].centre);
    // Code 60 is vertical, so flipping the rows must leave it unchanged.
    EXPECT_EQ(taps(kernels[60], false), taps(kernels[60], true));
}

TEST(SmoothAlongRidges, UniformImageStaysUniformEverywhere) {
    struct Case { int w, h, cell; };
    // The small images are shorter than the kernels, so taps fall outside on both sides. If their
    // weights stayed in the divisor, the border would come out darker than 173.
    for (const Case c : {Case{1, 1, 2}, Case{3, 5, 2}, Case{13, 13, 8}, Case{20, 7, 2}, Case{40, 33, 8}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " cell " << c.cell);
        std::vector<std::uint8_t> image(static_cast<std::size_t>(c.w) * c.h, 173);
        // Rounded up so that a partial cell at the edge has its own code: 13 pixels with cell 8
        // need 2 cells.
        const int cw = (c.w + c.cell - 1) / c.cell, ch = (c.h + c.cell - 1) / c.cell;
        auto codes = RandomBytes(static_cast<std::size_t>(cw) * ch, 7);
        codes[0] = 127;  // one cell without direction
        SmoothAlongRidges(ByteMap(image.data(), c.w, c.h), ConstByteMap(codes.data(), cw, ch), c.cell);
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t v) { return v == 173; }));
    }
}

TEST(SmoothAlongRidges, CodeZeroAveragesElevenPixelsOfTheRow) {
    const int w = 30, h = 14;
    auto image = RandomBytes(static_cast<std::size_t>(w) * h, 3);
    const auto before = image;
    std::vector<std::uint8_t> codes(4 * 2, 128);  // masked, no direction computed: code 0
    SmoothAlongRidges(ByteMap(image.data(), w, h), ConstByteMap(codes.data(), 4, 2), 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            // All eleven weights must be equal for this plain mean to match. At x = 0 only columns
            // 0 to 5 remain, so the sum is divided by 6.
            for (int xx = std::max(0, x - 5); xx <= std::min(w - 1, x + 5); ++xx) sum += before[y * w + xx], ++n;
            ASSERT_EQ(image[y * w + x], sum / n) << x << "," << y;
        }
}

TEST(SmoothAlongRidges, NoDirectionGivesTheClipped3x3Mean) {
    const int w = 17, h = 9;
    auto image = RandomBytes(static_cast<std::size_t>(w) * h, 4);
    // The neighbours must come from this copy, because the image already holds smoothed values
    // when it is checked.
    const auto before = image;
    std::vector<std::uint8_t> codes(9 * 5, 127);
    codes[0] = 0xFF;  // bit 7 with no direction: still no direction
    SmoothAlongRidges(ByteMap(image.data(), w, h), ConstByteMap(codes.data(), 9, 5), 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) sum += before[yy * w + xx], ++n;
            ASSERT_EQ(image[y * w + x], sum / n) << x << "," << y;
        }
}

TEST(SmoothAlongRidges, InPlaceResultEqualsPerPixelFormula) {
    struct Case { int w, h, cell; };
    for (const Case c : {Case{64, 48, 8}, Case{64, 48, 2}, Case{11, 23, 2}, Case{37, 5, 8}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " cell " << c.cell);
        auto image = RandomBytes(static_cast<std::size_t>(c.w) * c.h, 11);
        const int cw = (c.w + c.cell - 1) / c.cell, ch = (c.h + c.cell - 1) / c.cell;
        auto codes = RandomBytes(static_cast<std::size_t>(cw) * ch, 12);  // any byte, masked or not
        // Every fifth cell gets no direction, so kernel cells and 3 x 3 mean cells lie side by
        // side and the switch between them is tested.
        for (std::size_t i = 0; i < codes.size(); i += 5) codes[i] = 127;
        // Computed before the call, while the image still holds its input. A smoother that read
        // neighbours it had already overwritten would differ from this.
        const auto expected = ReferenceSmooth(image, c.w, c.h, codes, cw, ch, c.cell);
        SmoothAlongRidges(ByteMap(image.data(), c.w, c.h), ConstByteMap(codes.data(), cw, ch), c.cell);
        EXPECT_EQ(image, expected);
    }
}

TEST(SmoothAlongRidges, DirectionMapSmallerThanTheImageIsReadAtItsEdge) {
    const int w = 20, h = 20;
    auto image = RandomBytes(static_cast<std::size_t>(w) * h, 5);
    // Four cells of 2 pixels cover only the top left 4 x 4 pixels; the rest of the image relies on
    // the clamped lookup.
    std::vector<std::uint8_t> codes(2 * 2, 30);
    const auto expected = ReferenceSmooth(image, w, h, codes, 2, 2, 2);
    SmoothAlongRidges(ByteMap(image.data(), w, h), ConstByteMap(codes.data(), 2, 2), 2);
    EXPECT_EQ(image, expected);
}

// RMS difference to the clean pattern over the pixels at least 8 from the edge.
double RmsError(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b, int w, int h) {
    // Both sides must exceed 16 pixels, otherwise no pixel is counted and the mean divides by
    // zero. The margin keeps out the border, where clipped kernels average fewer pixels.
    double sum = 0;
    int n = 0;
    for (int y = 8; y < h - 8; ++y)
        for (int x = 8; x < w - 8; ++x) {
            const double d = double(a[y * w + x]) - b[y * w + x];
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / n);
}

TEST(SmoothAlongRidges, AlongTheRidgesNoiseFallsAndTheRidgesStay) {
    const int w = 96, h = 96;
    // Every angle is a multiple of 1.5 degrees and so has an exact code, for example 37.5 / 1.5 =
    // 25.
    for (double angle : {0.0, 22.5, 37.5, 60.0, 90.0, 123.0, 157.5}) {
        SCOPED_TRACE(angle);
        test::RidgePattern p{angle, 9.0, 80, 128};
        const auto clean = test::MakeRidgeImage(p, w, h);
        const auto noisy = test::MakeRidgeImage(p, w, h, 30.0, 9);
        for (int cell : {2, 8}) {
            // 96 divides evenly by 2 and by 8, so no rounding up is needed here.
            const int cw = w / cell, ch = h / cell;
            std::vector<std::uint8_t> along(static_cast<std::size_t>(cw) * ch, test::DirectionCode(angle));
            std::vector<std::uint8_t> across(along.size(), test::DirectionCode(angle + 90));
            auto smoothed = noisy, blurred = noisy;
            SmoothAlongRidges(ByteMap(smoothed.data(), w, h), ConstByteMap(along.data(), cw, ch), cell);
            SmoothAlongRidges(ByteMap(blurred.data(), w, h), ConstByteMap(across.data(), cw, ch), cell);
            const double noiseBefore = RmsError(noisy, clean, w, h);
            const double noiseAfter = RmsError(smoothed, clean, w, h);
            // A mean of 11 independent pixels lowers noise to about 1 / sqrt(11) = 0.30 of its
            // level, which leaves some room below 0.45.
            EXPECT_LT(noiseAfter, 0.45 * noiseBefore);
            // Across the ridges the same kernel wipes the pattern out.
            EXPECT_GT(RmsError(blurred, clean, w, h), 2.0 * noiseAfter);
            // Smoothing the clean pattern along the ridges changes it only by rounding.
            auto cleanSmoothed = clean;
            SmoothAlongRidges(ByteMap(cleanSmoothed.data(), w, h), ConstByteMap(along.data(), cw, ch), cell);
            EXPECT_LT(RmsError(cleanSmoothed, clean, w, h), 4.0);
        }
    }
}

TEST(SmoothAlongRidges, EmptyInputsDoNothing) {
    std::uint8_t pixel = 9, code = 0;
    // An empty map has no last cell to clamp to, so the call must return before looking up a code.
    SmoothAlongRidges(ByteMap(&pixel, 1, 1), ConstByteMap(nullptr, 0, 0), 2);
    SmoothAlongRidges(ByteMap(nullptr, 0, 0), ConstByteMap(&code, 1, 1), 2);
    // A cell size of 0 must be caught before any coordinate is divided by it.
    SmoothAlongRidges(ByteMap(&pixel, 1, 1), ConstByteMap(&code, 1, 1), 0);
    EXPECT_EQ(pixel, 9);
}

}  // namespace
}  // namespace tavrin
