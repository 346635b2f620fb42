// Tavrin_SegmentImage: argument checks, result codes, last-error value and buffer ownership.
#include <gtest/gtest.h>

#include <vector>

#include "segment/SyntheticFingers.h"
#include "common/LastError.h"
#include "tavrin.h"

namespace {

// Tavrin_SegmentImage is driven with drawn fingers and blank canvases, and the tests check what it
// returns, what it leaves in the last-error value and who owns the buffers. The fixture opens a
// handle for each test, and Segment draws the fingers, keeps the canvas in the fixture and cuts it
// into 300 x 400 images. After a success the result must go back through Tavrin_FreeSegImage;
// after a failure the finger pointer is null and there is nothing to release.
class SegmentApi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK); }
    void TearDown() override { Tavrin_Terminate(&h); }

    // Segments fingers drawn on a 1000 x 800 canvas into 300 x 400 images.
    uint32_t Segment(const std::vector<tavrin::test::SyntheticFinger> &fingers, SegmentedImage &seg) {
        image = tavrin::test::DrawFingers(1000, 800, fingers);
        // The scan only points at the pixels, which is why the canvas is stored in a member and
        // not in a temporary.
        ScanImage scan{1000, 800, 2, image.pixels.data()};
        return Tavrin_SegmentImage(h, &scan, 300, 400, &seg);
    }

    TAVRIN_HANDLE h = nullptr;
    tavrin::test::SyntheticImage image;
};

const tavrin::test::SyntheticFinger kLeft{300, 400, 110, 170}, kRight{700, 400, 110, 170};

TEST_F(SegmentApi, NullHandleLeavesTheLastErrorAlone) {
    // This failing call puts a known value into the last error, so the check after the null-handle
    // call can tell that nothing replaced it.
    ASSERT_EQ(Tavrin_GetVersion(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    std::vector<uint8_t> pixels(600 * 600, 255);
    ScanImage scan{600, 600, 2, pixels.data()};
    SegmentedImage seg{};
    EXPECT_EQ(Tavrin_SegmentImage(nullptr, &scan, 500, 500, &seg), TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(seg.Fingers, nullptr);
}

TEST_F(SegmentApi, BadArguments) {
    std::vector<uint8_t> pixels(600 * 500, 255);
    ScanImage scan{600, 500, 2, pixels.data()};
    ScanImage noPixels{600, 500, 2, nullptr};
    SegmentedImage seg{};
    struct Case {
        const char *name;
        const ScanImage *image;
        uint32_t width, height;
        SegmentedImage *out;
    };
    // Output sizes must be at least 100 and smaller than the image: for 600 x 500 the width may be
    // 100 to 599 and the height 100 to 499. Each size case breaks one limit and keeps the other
    // dimension valid.
    const Case cases[] = {
        {"no image", nullptr, 300, 300, &seg},      {"no output", &scan, 300, 300, nullptr},
        {"width equals the image's", &scan, 600, 300, &seg}, {"height equals the image's", &scan, 300, 500, &seg},
        {"width 99", &scan, 99, 300, &seg},         {"height 99", &scan, 300, 99, &seg},
        {"no pixels", &noPixels, 300, 300, &seg},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Tavrin_SegmentImage(h, c.image, c.width, c.height, c.out), TAVRIN_ERR_BAD_ARGUMENT) << c.name;
        EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT) << c.name;
    }
    EXPECT_EQ(seg.Fingers, nullptr);
    // The canvas is blank, so getting as far as the missing finger proves that 599 x 499 passed
    // the argument checks.
    EXPECT_EQ(Tavrin_SegmentImage(h, &scan, 599, 499, &seg), TAVRIN_ERR_NO_FINGER);  // largest sizes accepted
}

TEST_F(SegmentApi, TwoFingersAreHandedOutAndReleased) {
    SegmentedImage seg{};
    // The right finger is listed first on purpose, so the order checked below comes from the
    // position in the image and not from the drawing order.
    ASSERT_EQ(Segment({kRight, kLeft}, seg), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_OK);
    ASSERT_EQ(seg.Count, 2);
    ASSERT_NE(seg.Fingers, nullptr);
    for (int k = 0; k < 2; ++k) {
        const SegmentedFinger &f = seg.Fingers[k];
        EXPECT_EQ(f.Width, 300u);
        EXPECT_EQ(f.Height, 400u);
        ASSERT_NE(f.Pixels, nullptr);
        // An all-white cut-out would have a minimum of 255; a value under 200 shows that ridges or
        // other dark pixels were copied.
        EXPECT_LT(*std::min_element(f.Pixels, f.Pixels + 300 * 400), 200);  // holds a finger
    }
    // Left finger first.
    EXPECT_LT(seg.Fingers[0].Placement[0], seg.Fingers[1].Placement[0]);
    EXPECT_EQ(Tavrin_FreeSegImage(h, &seg), TAVRIN_OK);
    EXPECT_EQ(seg.Fingers, nullptr);
}

TEST_F(SegmentApi, OneFingerLeavesTheSecondEntryEmpty) {
    SegmentedImage seg{};
    ASSERT_EQ(Segment({kLeft}, seg), TAVRIN_OK);
    ASSERT_EQ(seg.Count, 1);
    ASSERT_NE(seg.Fingers, nullptr);
    EXPECT_NE(seg.Fingers[0].Pixels, nullptr);
    // The array has a second entry even when the count is 1, and it is empty, so reading it is
    // valid and shows a null buffer.
    EXPECT_EQ(seg.Fingers[1].Pixels, nullptr);
    EXPECT_EQ(seg.Fingers[1].Width, 0u);
    EXPECT_EQ(Tavrin_FreeSegImage(h, &seg), TAVRIN_OK);
    EXPECT_EQ(seg.Fingers, nullptr);
}

TEST_F(SegmentApi, NoFingerOrTooManyFingersGiveNoBuffers) {
    struct Case {
        std::vector<tavrin::test::SyntheticFinger> fingers;
        uint32_t expected;
    };
    const Case cases[] = {{{}, TAVRIN_ERR_NO_FINGER},
                          {{{180, 400, 90, 160}, {500, 400, 90, 160}, {820, 400, 90, 160}}, TAVRIN_ERR_TOO_MANY_FINGERS}};
    for (const Case &c : cases) {
        SegmentedImage seg{};
        seg.Count = 77;
        // The pointer refers to the struct itself and not to a finger array, so the call must
        // overwrite it without following or freeing it.
        seg.Fingers = reinterpret_cast<SegmentedFinger *>(&seg);  // must be replaced by null
        EXPECT_EQ(Segment(c.fingers, seg), c.expected);
        EXPECT_EQ(Tavrin_GetLastError(), c.expected);
        EXPECT_EQ(seg.Fingers, nullptr);
        // After a failure the count still holds the caller's old value, so the return code or the
        // null pointer has to be checked before it is used.
        EXPECT_EQ(seg.Count, 77);  // not written
    }
}

}  // namespace
