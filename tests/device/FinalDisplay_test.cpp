// The final display: colour table, bottom-up bitmap and the stretch over the client area.
#include <gtest/gtest.h>

#include <vector>

#include "device/FinalDisplay.h"
#include "tavrin.h"

using namespace tavrin;

namespace {

#if !defined(_WIN32)  // Windows: DisplayWin32_test.cpp draws into a real window
struct Surface {
    Surface(uint32_t w, uint32_t h) : pixels(size_t{w} * h * 3, 1), record{w, h, pixels.data()} {}
    uint8_t At(uint32_t x, uint32_t y, int channel = 0) const { return pixels[(size_t{y} * record.Width + x) * 3 + channel]; }
    std::vector<uint8_t> pixels;
    TavrinDisplaySurface record;
};

TEST(FinalDisplay, SameSizeShowsEveryGreyWithLightGreysWhiteAndTheRightWayUp) {
    // Column x holds grey x; row 0 is marked black at its first pixel.
    std::vector<uint8_t> image(256 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) image[y * 256 + x] = static_cast<uint8_t>(x);
    image[0] = 0;
    image[3 * 256] = 200;  // bottom row starts lighter
    PreviewState preview;
    Surface s(256, 4);
    ShowFinalImage(preview, &s.record, image.data(), 256, 4);
    for (int x = 1; x < 256; ++x)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(s.At(x, 1, c), x < 222 ? x : 255) << x;
    EXPECT_EQ(s.At(0, 0), 0);
    EXPECT_EQ(s.At(0, 3), 200);
    ASSERT_TRUE(preview.description);
    EXPECT_EQ(preview.description->imageSize, 256u * 4u);
    EXPECT_EQ(preview.description->colours[221].red, 221);
    EXPECT_EQ(preview.description->colours[222].red, 255);
    EXPECT_NE(preview.palette.get(), nullptr);
}

TEST(FinalDisplay, StretchAveragesWhenShrinkingAndRepeatsWhenEnlarging) {
    // 4 x 4 checkerboard of 0 and 200, shown at 2 x 2: each shown pixel averages 2 x 2 sources.
    std::vector<uint8_t> board(16);
    for (int i = 0; i < 16; ++i) board[i] = ((i % 4 + i / 4) % 2) ? 200 : 0;
    PreviewState preview;
    Surface half(2, 2);
    ShowFinalImage(preview, &half.record, board.data(), 4, 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(half.At(x, y), 100);

    // A 2 x 1 image (10, 240) shown at 4 x 2 repeats each source pixel; 240 is white.
    const uint8_t pair[2] = {10, 240};
    Surface wide(4, 2);
    ShowFinalImage(preview, &wide.record, pair, 2, 1);
    const uint8_t expected[4] = {10, 10, 255, 255};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(wide.At(x, y), expected[x]);
    EXPECT_EQ(preview.description->width, 2);  // the description follows the latest size
    EXPECT_EQ(preview.copyWidth, 2u);
}

TEST(FinalDisplay, NothingIsDrawnWithoutAWindowOrSurfacePixels) {
    const uint8_t pixel[1] = {0};
    PreviewState preview;
    ShowFinalImage(preview, nullptr, pixel, 1, 1);
    EXPECT_FALSE(preview.description);
    TavrinDisplaySurface empty{4, 4, nullptr};
    ShowFinalImage(preview, &empty, pixel, 1, 1);  // must not write through the null pointer
    Surface zero(0, 0);
    ShowFinalImage(preview, &zero.record, pixel, 1, 1);
}
#endif

}  // namespace
