// Whole-pipeline properties on two-finger images composed from real single-finger images, and
// on the real two-finger and four-finger images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "CompositeImage.h"
#include "common/TestData.h"
#include "segment/SegmentFingers.h"

namespace tavrin {
namespace {

// Small deterministic generator, so that the composites are the same on every run.
struct Lcg {
    std::uint32_t state;
    // The product and sum wrap modulo 2^32, which unsigned arithmetic defines, so the sequence is
    // the same on every platform. The new state is both stored and returned.
    std::uint32_t Next() { return state = state * 1664525u + 1013904223u; }
    // Both ends are included: Uniform(-20, 20) takes the remainder by 41, 0 to 40, and adds -20.
    // The lowest 8 bits are dropped because the low bits of such a generator repeat after short
    // periods. hi must not be below lo.
    int Uniform(int lo, int hi) { return lo + static_cast<int>((Next() >> 8) % static_cast<std::uint32_t>(hi - lo + 1)); }
};

// The targets hold raw pointers into pixels1 and pixels2, so the vectors must not be resized once
// Segment has set them up. Moving an Outcome keeps the buffers and the pointers valid; the targets
// in a copy would still point at the original's pixels.
struct Outcome {
    int result = 0;
    FingerTarget first, second;
    std::vector<std::uint8_t> pixels1, pixels2;
};

// The buffers are sized for exactly tw x th, so both sides should be at least 100: SegmentFingers
// turns smaller ones into 500, which these buffers would not hold.
Outcome Segment(const io::GreyImage &image, int tw, int th) {
    Outcome o;
    o.pixels1.resize(static_cast<std::size_t>(tw) * th);
    o.pixels2.resize(o.pixels1.size());
    o.first = FingerTarget{o.pixels1.data(), o.pixels1.size(), tw, th, {}};
    o.second = FingerTarget{o.pixels2.data(), o.pixels2.size(), tw, th, {}};
    o.result = SegmentFingers(ConstByteMap(image.pixels.data(), image.width, image.height), o.first, o.second);
    return o;
}

TEST(SegmentComposite, TwoRealFingersSideBySideAreFoundLeftFirstAndCovered) {
    TAVRIN_REQUIRE_DATA();
    // Optical images on white paper; the other sets have grey backgrounds filling the frame.
    const std::vector<test::DataImage> list = test::ListDataSet("fvc2002_db1_b");
    ASSERT_FALSE(list.empty());
    std::map<std::pair<int, int>, io::GreyImage> images;
    for (const test::DataImage &d : list) images[{d.finger, d.impression}] = test::LoadImageOrFail(d.path);
    std::vector<int> fingerIds;
    // The map is ordered by finger first, so all impressions of a finger are adjacent and
    // comparing with the last id is enough to list each finger once.
    for (const auto &[key, img] : images)
        if (fingerIds.empty() || fingerIds.back() != key.first) fingerIds.push_back(key.first);
    ASSERT_GE(fingerIds.size(), 2u);

    constexpr int kComposites = 30;
    constexpr int kTargetWidth = 360, kTargetHeight = 400;
    Lcg rng{12345};
    int twoFingers = 0, covered = 0;
    double worstCoverage = 1.0, coverageSum = 0.0;
    int coverageCount = 0;
    for (int i = 0; i < kComposites; ++i) {
        const int a = fingerIds[i % fingerIds.size()];
        // The partner lies 1 + i / n places further on, so each pass through the list makes new
        // pairs. With 10 fingers, composite 2 pairs index 2 with 3, and composite 12 pairs index 2
        // with 4.
        const int b = fingerIds[(i % fingerIds.size() + 1 + i / fingerIds.size()) % fingerIds.size()];
        // Impressions run from 1 to 8 and the second finger's is three ahead, wrapping round: i =
        // 6 takes impressions 7 and 2.
        const auto ia = images.find({a, 1 + i % 8}), ib = images.find({b, 1 + (i + 3) % 8});
        // A skipped pair still counts in kComposites, so missing images use up the tolerance
        // checked after the loop.
        if (ia == images.end() || ib == images.end()) continue;
        // Braced initialisers are evaluated left to right, so the random draws happen in a fixed
        // order. Adding or reordering a draw changes all later composites.
        test::CompositeFinger left{&ia->second, static_cast<double>(rng.Uniform(-20, 20)), rng.Uniform(-40, 40)};
        test::CompositeFinger right{&ib->second, static_cast<double>(rng.Uniform(-20, 20)), rng.Uniform(-40, 40)};
        const int gap = i % 2 == 0 ? rng.Uniform(-20, 0) : rng.Uniform(30, 120);  // touching or apart
        const test::Composite c = test::ComposeTwoFingers(left, right, gap, 1000, 800);

        const Outcome o = Segment(c.canvas, kTargetWidth, kTargetHeight);
        // A wrong count is only printed here; the share of such composites is judged after the
        // loop.
        if (o.result != kSegmentTwoFingers) {
            std::printf("composite %d (%d_%d %+.0f, %d_%d %+.0f, gap %d): result %d\n", i, a, 1 + i % 8,
                        left.angleDegrees, b, 1 + (i + 3) % 8, right.angleDegrees, gap, o.result);
            continue;
        }
        ++twoFingers;
        // Finger 0 of the composite is the left one and is measured against the first output, so
        // this also depends on the fingers coming out left first.
        const double c1 = test::PlacementCoverage(c, 0, o.first.placement);
        const double c2 = test::PlacementCoverage(c, 1, o.second.placement);
        worstCoverage = std::min({worstCoverage, c1, c2});
        coverageSum += c1 + c2;
        coverageCount += 2;
        if (c1 >= 0.7 && c2 >= 0.7) ++covered;
        else
            std::printf("composite %d (gap %d, %+.0f / %+.0f): coverage %.2f / %.2f\n", i, gap, left.angleDegrees,
                        right.angleDegrees, c1, c2);
    }
    std::printf("composites: %d of %d two fingers, %d of those with both placements covering >= 70 %% "
                "(mean coverage %.3f, worst %.3f)\n",
                twoFingers, kComposites, covered, coverageCount ? coverageSum / coverageCount : 0.0, worstCoverage);
    // At least 90 % in whole numbers: 30 composites need 27 with two fingers, so three may miss.
    EXPECT_GE(twoFingers * 10, kComposites * 9);
    EXPECT_EQ(covered, twoFingers);
}

TEST(SegmentComposite, RealSlapImages) {
    TAVRIN_REQUIRE_DATA();
    const std::string dir = test::DataDir() + "/two_finger_slaps/";
    struct Case {
        const char *file;
        int expected;
    };
    for (const Case &k : {Case{"thumbs_1.pgm", kSegmentTwoFingers}, Case{"thumbs_2.pgm", kSegmentTwoFingers},
                          Case{"four_right_1.pgm", kSegmentTooMany}, Case{"four_left_1.pgm", kSegmentTooMany}}) {
        SCOPED_TRACE(k.file);
        const io::GreyImage image = test::LoadImageOrFail(dir + k.file);
        // An image without pixels is passed over, so that the remaining cases still run.
        if (image.pixels.empty()) continue;
        const Outcome o = Segment(image, 500, 500);
        EXPECT_EQ(o.result, k.expected);
        if (o.result == kSegmentTwoFingers) {
            // Left finger first: the centre of the first window lies left of the second's.
            const int centre1 = o.first.placement[0] + o.first.placement[6];
            const int centre2 = o.second.placement[0] + o.second.placement[6];
            EXPECT_LT(centre1, centre2);
        }
    }
}

// Tilt of the finger in an output image from the second moments of its non-white pixels:
// the long axis's angle from the vertical in degrees, and whether that axis is the long one.
struct Axis {
    double degreesFromVertical = 0.0;
    bool tallerThanWide = false;
    double coverage = 0.0;
};

// The angle comes from the covariance of the pixel positions: half of atan2(2 vxy, vyy - vxx). It
// is positive when x grows with y, that is, down the image. Pixels along x = y have vxx = vyy and
// give atan2(positive, 0) / 2 = 45 degrees; a level, wide shape gives 90.
Axis FingerAxis(const std::vector<std::uint8_t> &pixels, int width) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Exactly 255 is background; any other value, however light, counts as finger with equal
        // weight.
        if (pixels[i] == 255) continue;
        const double x = static_cast<double>(i % width), y = static_cast<double>(i / width);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    Axis a;
    // An all-white image would divide by zero below. The default coverage of 0 then fails the
    // caller's coverage check.
    if (n == 0) return a;
    const double mx = sx / n, my = sy / n;
    const double vxx = sxx / n - mx * mx, vyy = syy / n - my * my, vxy = sxy / n - mx * my;
    a.degreesFromVertical = 0.5 * std::atan2(2 * vxy, vyy - vxx) * 180.0 / 3.14159265358979;
    a.tallerThanWide = vyy > vxx;
    a.coverage = n / static_cast<double>(pixels.size());
    return a;
}

// A two-thumb crop smaller than the 500 x 500 finger images: both thumbs are cut out upright,
// where the same thumbs lie in the whole image.
TEST(SegmentComposite, TwoThumbCropSmallerThanTheFingerImages) {
    TAVRIN_REQUIRE_DATA();
    const io::GreyImage whole = test::LoadImageOrFail(test::DataDir() + "/two_finger_slaps/thumbs_1.pgm");
    // The crop rectangle is fixed, so the image size is checked first: 408 + 900 = 1308 columns
    // and 994 + 450 = 1444 rows fit in 1600 x 1500.
    ASSERT_EQ(whole.width, 1600);
    ASSERT_EQ(whole.height, 1500);
    constexpr int kLeft = 408, kTop = 994, kWidth = 900, kHeight = 450;
    io::GreyImage crop;
    crop.width = kWidth;
    crop.height = kHeight;
    for (int r = 0; r < kHeight; ++r) {
        const auto from = whole.pixels.begin() + static_cast<long>(r + kTop) * whole.width + kLeft;
        crop.pixels.insert(crop.pixels.end(), from, from + kWidth);
    }
    const Outcome reference = Segment(whole, 500, 500);
    ASSERT_EQ(reference.result, kSegmentTwoFingers);
    const Outcome o = Segment(crop, 500, 500);
    ASSERT_EQ(o.result, kSegmentTwoFingers);
    // Corners are stored as x, y pairs, so k = 0 averages the four x values and k = 1 the four y
    // values.
    const auto centre = [](const std::int32_t *p, int k) { return (p[k] + p[k + 2] + p[k + 4] + p[k + 6]) / 4.0; };
    EXPECT_LT(centre(o.first.placement, 0), centre(o.second.placement, 0)) << "left thumb first";
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k + 1);
        const FingerTarget &cut = k == 0 ? o.first : o.second;
        const FingerTarget &inWhole = k == 0 ? reference.first : reference.second;
        // Placements are in the coordinates of the source given, so the crop's origin is added
        // before comparing with the whole image.
        EXPECT_NEAR(centre(cut.placement, 0) + kLeft, centre(inWhole.placement, 0), 40);
        EXPECT_NEAR(centre(cut.placement, 1) + kTop, centre(inWhole.placement, 1), 40);
        const Axis axis = FingerAxis(k == 0 ? o.pixels1 : o.pixels2, 500);
        EXPECT_GT(axis.coverage, 0.3);
        EXPECT_TRUE(axis.tallerThanWide);
        EXPECT_LT(std::fabs(axis.degreesFromVertical), 15.0);
    }
}

}  // namespace
}  // namespace tavrin
