// The contract of SegmentFingers on synthetic two-finger images: result codes, outputs,
// placements, requested sizes and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SyntheticFingers.h"
#include "segment/SegmentFingers.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// As the targets point into the vectors of the same object, a run may be moved but its vectors
// must keep their buffers.
struct SegmentRun {
    Bytes pixels1, pixels2;
    FingerTarget first, second;
    int result = 0;
};

// With capacity 0 the buffers get the size SegmentFingers really needs after it has adjusted the
// requested sides: 50 x 99 allocates 500 x 500. Any other capacity is used as it is, to provoke a
// refusal.
SegmentRun Segment(const test::SyntheticImage &image, int tw, int th, std::size_t capacity = 0) {
    SegmentRun r;
    const std::size_t size = capacity ? capacity
                                      : static_cast<std::size_t>(EffectiveTargetSide(tw)) * EffectiveTargetSide(th);
    r.pixels1.assign(size, 17);  // neither white nor anything the segmentation writes
    r.pixels2.assign(size, 17);
    // The placements start non-zero, so that finding zeros afterwards proves they were cleared.
    r.first = FingerTarget{r.pixels1.data(), size, tw, th, {1, 2, 3, 4, 5, 6, 7, 8}};
    r.second = FingerTarget{r.pixels2.data(), size, tw, th, {1, 2, 3, 4, 5, 6, 7, 8}};
    r.result = SegmentFingers(image.view(), r.first, r.second);
    return r;
}

bool AllWhite(const Bytes &b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 255; });
}
bool Zero(const std::int32_t *p) {
    return std::all_of(p, p + 8, [](std::int32_t v) { return v == 0; });
}
double CentreX(const std::int32_t *p) { return (p[0] + p[2] + p[4] + p[6]) / 4.0; }
double CentreY(const std::int32_t *p) { return (p[1] + p[3] + p[5] + p[7]) / 4.0; }

const test::SyntheticFinger kLeft{300, 400, 110, 170}, kMiddle{520, 400, 100, 160}, kRight{700, 400, 110, 170};

TEST(SegmentFingers, ResultsByTheNumberOfFingers) {
    struct Case {
        const char *name;
        std::vector<test::SyntheticFinger> fingers;
        int expected;
    };
    const Case cases[] = {
        {"white source", {}, kSegmentNoFinger},
        {"one finger", {kLeft}, kSegmentOneFinger},
        {"two fingers", {kLeft, kRight}, kSegmentTwoFingers},
        {"three fingers", {{180, 400, 90, 160}, {500, 400, 90, 160}, {820, 400, 90, 160}}, kSegmentTooMany},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentRun r = Segment(test::DrawFingers(1000, 800, c.fingers), 300, 400);
        ASSERT_EQ(r.result, c.expected);
        // This counts the outputs that must be filled, not the fingers drawn: three fingers give
        // 0, because too many fingers leave both outputs empty.
        const int found = c.expected == kSegmentTwoFingers ? 2 : c.expected == kSegmentOneFinger ? 1 : 0;
        // Comparing the two truth values checks both directions: an unused output must be entirely
        // white, and a used one must hold something else. The fill value 17 is not white, so an
        // untouched buffer cannot pass as an empty output.
        EXPECT_EQ(AllWhite(r.pixels1), found < 1);
        EXPECT_EQ(Zero(r.first.placement), found < 1);
        EXPECT_EQ(AllWhite(r.pixels2), found < 2);
        EXPECT_EQ(Zero(r.second.placement), found < 2);
        EXPECT_EQ(r.first.width, 300);
        EXPECT_EQ(r.first.height, 400);
    }
}

// Four fingertips spread as on a slap: each is only about 3 % of the crop, below the
// selection's region size, yet the image holds more than two fingers.
TEST(SegmentFingers, FourSmallFingertipsAreMoreThanTwoFingers) {
    const std::vector<test::SyntheticFinger> slap = {
        {160, 180, 100, 140}, {460, 100, 100, 140}, {760, 300, 100, 140}, {1060, 960, 100, 140, -20}};
    const SegmentRun r = Segment(test::DrawFingers(1300, 1300, slap), 500, 500);
    EXPECT_EQ(r.result, kSegmentTooMany);
    // Too many fingers is a result, not a refusal: the outputs are overwritten with white and the
    // placements with zeros.
    EXPECT_TRUE(AllWhite(r.pixels1));
    EXPECT_TRUE(AllWhite(r.pixels2));
    EXPECT_TRUE(Zero(r.first.placement));
    EXPECT_TRUE(Zero(r.second.placement));
}

TEST(SegmentFingers, TwoFingersComeLeftFirstWithWindowsOverThem) {
    // Drawn right first, so that nothing but the selection puts the left one first.
    const SegmentRun r = Segment(test::DrawFingers(1000, 800, {kRight, kLeft}), 300, 400);
    ASSERT_EQ(r.result, kSegmentTwoFingers);
    // The centres are 400 columns apart, so with a tolerance of 20 a swapped order cannot pass.
    EXPECT_NEAR(CentreX(r.first.placement), kLeft.centreX, 20);
    EXPECT_NEAR(CentreX(r.second.placement), kRight.centreX, 20);
    // The fingers (340 rows, 68 at the reduced scale) are neither short nor taller than the
    // window (80): the window is centred 5 reduced rows above the finger's centre.
    for (const FingerTarget *t : {&r.first, &r.second}) EXPECT_NEAR(CentreY(t->placement), 400 - 25, 10);
}

TEST(SegmentFingers, TiltedFingersGiveWindowsTiltedTheSameWay) {
    // The two fingers lean opposite ways, and the second round reverses both, so neither one
    // shared angle nor a wrong sign can pass.
    for (double tilt : {-18.0, 12.0}) {
        test::SyntheticFinger left = kLeft, right = kRight;
        left.tiltDegrees = tilt;
        right.tiltDegrees = -tilt;
        const SegmentRun r = Segment(test::DrawFingers(1000, 800, {left, right}), 300, 400);
        ASSERT_EQ(r.result, kSegmentTwoFingers) << tilt;
        for (const auto &[t, degrees] : {std::pair{&r.first, tilt}, std::pair{&r.second, -tilt}}) {
            // The first two pairs are the top left and top right corners. Rows grow downwards, so
            // a positive angle is clockwise: an edge running 293 right and 62 down gives about 12
            // degrees.
            const std::int32_t *p = t->placement;
            // The top edge runs from top left to top right, turned by the finger's tilt.
            const double edge = std::atan2(p[3] - p[1], p[2] - p[0]) * 180.0 / 3.14159265358979;
            EXPECT_NEAR(edge, degrees, 3.0) << tilt;
        }
    }
}

TEST(SegmentFingers, RequestedSizesBelow100Become500) {
    // 99 is the largest side that is still replaced. Each side is adjusted by itself, and the
    // helper has already allocated for the adjusted size.
    const SegmentRun r = Segment(test::DrawFingers(1000, 800, {kLeft, kRight}), 50, 99);
    ASSERT_EQ(r.result, kSegmentTwoFingers);
    // The size actually used is written back into the target, which is how a caller learns the row
    // length of the output.
    EXPECT_EQ(r.first.width, 500);
    EXPECT_EQ(r.first.height, 500);
    // Every byte of the 500 x 500 output was written (white or finger).
    EXPECT_EQ(std::count(r.pixels1.begin(), r.pixels1.end(), 17), 0);
    EXPECT_EQ(std::count(r.pixels2.begin(), r.pixels2.end(), 17), 0);
}

TEST(SegmentFingers, RefusesBuffersThatDoNotFitAndEmptySources) {
    const test::SyntheticImage image = test::DrawFingers(600, 500, {kLeft});
    // Requested 50 x 50 becomes 500 x 500, but the buffer only holds 50 x 50.
    const SegmentRun small = Segment(image, 50, 50, 50 * 50);
    EXPECT_EQ(small.result, kSegmentRefused);
    // All 2500 fill bytes are still there: a refusal does not touch the pixels.
    EXPECT_EQ(std::count(small.pixels1.begin(), small.pixels1.end(), 17), 50 * 50);
    // Empty sources.
    Bytes pixels(100, 255);
    Bytes out(500 * 500);
    // Sides of 100 are kept, so the buffer is more than large enough and only the source can cause
    // the refusals below. Both targets share one buffer, which does not matter as no call here
    // should write.
    FingerTarget a{out.data(), out.size(), 100, 100, {}}, b = a;
    // Each view has a single defect: no width, no height, then no pixels despite a valid size.
    EXPECT_EQ(SegmentFingers(ConstByteMap(pixels.data(), 0, 100), a, b), kSegmentRefused);
    EXPECT_EQ(SegmentFingers(ConstByteMap(pixels.data(), 100, 0), a, b), kSegmentRefused);
    EXPECT_EQ(SegmentFingers(ConstByteMap(nullptr, 100, 100), a, b), kSegmentRefused);
    FingerTarget none{nullptr, 0, 100, 100, {}};
    EXPECT_EQ(SegmentFingers(image.view(), none, b), kSegmentRefused);
}

// A source smaller than the finger images, as a small scanner's two-finger capture: the
// windows reach past the source and stay white there.
TEST(SegmentFingers, TargetsLargerThanTheSourceAreCutOut) {
    const test::SyntheticImage image = test::DrawFingers(400, 400, {{110, 200, 70, 120}, {290, 200, 70, 120}});
    // The sizes exceed the 400 x 400 source in both directions, by a single column, and in height
    // only.
    for (const auto &[tw, th] : {std::pair{500, 500}, std::pair{401, 300}, std::pair{300, 640}}) {
        SCOPED_TRACE(testing::Message() << tw << "x" << th);
        const SegmentRun r = Segment(image, tw, th);
        ASSERT_EQ(r.result, kSegmentTwoFingers);
        EXPECT_LT(CentreX(r.first.placement), CentreX(r.second.placement));
        EXPECT_NEAR(CentreX(r.first.placement), 110, 30);
        EXPECT_NEAR(CentreX(r.second.placement), 290, 30);
        for (const Bytes *pixels : {&r.pixels1, &r.pixels2}) {
            EXPECT_EQ(std::count(pixels->begin(), pixels->end(), 17), 0) << "every byte written";
            const auto white = std::count(pixels->begin(), pixels->end(), 255);
            // A window longer than the source in some direction must reach past it, so some white
            // is certain; all white would mean the finger was missed.
            EXPECT_GT(white, 0);
            EXPECT_LT(white, static_cast<long>(pixels->size())) << "the finger was sampled";
        }
    }
}

TEST(SegmentFingers, ParallelCallsGiveTheSameResults) {
    const test::SyntheticImage image = test::DrawFingers(1000, 800, {kLeft, kRight});
    const SegmentRun reference = Segment(image, 300, 400);
    // This check stands before any thread starts, since leaving the test with an unjoined thread
    // would end the whole program.
    ASSERT_EQ(reference.result, kSegmentTwoFingers);
    // The vector has its final size before the threads start, because each thread keeps a
    // reference to its element and growing the vector would invalidate it.
    std::vector<SegmentRun> runs(4);
    std::vector<std::thread> threads;
    // Each thread writes only its own element and shares the image read-only. Capturing run by
    // reference binds to the vector's element, so it stays valid after the loop variable is gone.
    for (SegmentRun &run : runs) threads.emplace_back([&run, &image] { run = Segment(image, 300, 400); });
    // All threads are joined before any run is read.
    for (std::thread &t : threads) t.join();
    for (const SegmentRun &run : runs) {
        EXPECT_EQ(run.result, reference.result);
        EXPECT_EQ(run.pixels1, reference.pixels1);
        EXPECT_EQ(run.pixels2, reference.pixels2);
        // The eight values are compared one by one, as comparing the arrays with == would compare
        // addresses.
        EXPECT_TRUE(std::equal(run.first.placement, run.first.placement + 8, reference.first.placement));
    }
}

TEST(SegmentFingers, ObserverSeesEveryStage) {
    std::vector<std::string> stages;
    const SegmentObserver observer = [&](std::string_view stage, ConstByteMap image) {
        EXPECT_FALSE(image.empty()) << stage;
        // The name is copied into a string, since a string_view does not own its characters and
        // the list is read after the call has returned.
        stages.emplace_back(stage);
    };
    const test::SyntheticImage image = test::DrawFingers(1000, 800, {kLeft, kRight});
    Bytes out1(300 * 400), out2(300 * 400);
    FingerTarget a{out1.data(), out1.size(), 300, 400, {}}, b{out2.data(), out2.size(), 300, 400, {}};
    ASSERT_EQ(SegmentFingers(image.view(), a, b, &observer), kSegmentTwoFingers);
    // The whole list is compared, so a missing, repeated or reordered stage fails. Each of the two
    // fingers adds its own upright stage at the end.
    const std::vector<std::string> expected = {"crop",  "reduced", "mask",      "distance", "distance_smoothed",
                                               "basins", "fingers", "upright_1", "upright_2"};
    EXPECT_EQ(stages, expected);
}

}  // namespace
}  // namespace tavrin
