// The final display drawn into a real window and read back through a device context. Needs a
// display (under Wine: an X server, e.g. xvfb-run).
#if defined(_WIN32)
#include <vector>

#include "SimDevice.h"
#include "device/FinalDisplay.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// A visible popup window whose client area is exactly width x height.
class TestWindow {
public:
    TestWindow(int width, int height) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavrinDisplayTest";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&wc);  // fails harmlessly when already registered
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"tavrin", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                nullptr, nullptr, wc.hInstance, nullptr);
        if (!hwnd_) return;
        UpdateWindow(hwnd_);
        Pump();
    }
    ~TestWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    HWND hwnd() const { return hwnd_; }

    // Fills the client area with one grey, so that what is drawn later shows.
    void Fill(BYTE grey) const {
        HDC dc = GetDC(hwnd_);
        RECT r{};
        GetClientRect(hwnd_, &r);
        HBRUSH brush = CreateSolidBrush(RGB(grey, grey, grey));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        ReleaseDC(hwnd_, dc);
    }
    // The client area as red, green, blue per pixel, rows top to bottom.
    std::vector<COLORREF> Read() const {
        RECT r{};
        GetClientRect(hwnd_, &r);
        std::vector<COLORREF> pixels;
        HDC dc = GetDC(hwnd_);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x) pixels.push_back(GetPixel(dc, x, y));
        ReleaseDC(hwnd_, dc);
        return pixels;
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

private:
    HWND hwnd_ = nullptr;
};

int Grey(COLORREF c) { return GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c) ? GetRValue(c) : -1; }

#define REQUIRE_WINDOW(w)                                                                  \
    do {                                                                                   \
        ASSERT_NE((w).hwnd(), nullptr) << "no window could be created (is there a display?)"; \
        RECT r{};                                                                          \
        GetClientRect((w).hwnd(), &r);                                                     \
        ASSERT_GT(r.right, 0);                                                             \
    } while (0)

TEST(DisplayWin32, EveryGreyIsShownTheRightWayUpWithLightGreysWhite) {
    // Column x holds grey x; the first pixel of row 0 is black, of the last row 200.
    constexpr int kW = 256, kH = 6;
    std::vector<uint8_t> image(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) image[y * kW + x] = static_cast<uint8_t>(x);
    image[(kH - 1) * kW] = 200;
    TestWindow window(kW, kH);
    REQUIRE_WINDOW(window);
    window.Fill(7);
    PreviewState preview;
    ShowFinalImage(preview, window.hwnd(), image.data(), kW, kH);
    const std::vector<COLORREF> shown = window.Read();
    ASSERT_EQ(shown.size(), image.size());
    for (int x = 1; x < kW; ++x) ASSERT_EQ(Grey(shown[kW + x]), x < 222 ? x : 255) << x;
    EXPECT_EQ(Grey(shown[0]), 0);
    EXPECT_EQ(Grey(shown[(kH - 1) * kW]), 200);

    // The palette holds the 256 greys.
    ASSERT_NE(preview.palette.get(), nullptr);
    auto palette = static_cast<HPALETTE>(preview.palette.get());
    WORD entries = 0;
    ASSERT_EQ(GetObjectW(palette, sizeof entries, &entries), static_cast<int>(sizeof entries));
    EXPECT_EQ(entries, 256);
    PALETTEENTRY pe[256];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, pe), 256u);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(pe[i].peRed == i && pe[i].peGreen == i && pe[i].peBlue == i) << i;
}

TEST(DisplayWin32, TheImageIsStretchedOverTheWholeClientArea) {
    // A 2 x 1 image (10, 240) in a 40 x 20 window: the whole client area is drawn, dark at the
    // left edge and white (240 is shown as 255) at the right. How the halftone mode blends the
    // columns in between is the system's choice.
    const uint8_t pair[2] = {10, 240};
    TestWindow window(40, 20);
    REQUIRE_WINDOW(window);
    window.Fill(7);
    PreviewState preview;
    ShowFinalImage(preview, window.hwnd(), pair, 2, 1);
    const std::vector<COLORREF> shown = window.Read();
    ASSERT_EQ(shown.size(), 800u);
    for (int y = 0; y < 20; ++y) {
        EXPECT_LE(Grey(shown[y * 40]), 40) << y;
        EXPECT_EQ(Grey(shown[y * 40 + 39]), 255) << y;
        for (int x = 1; x < 40; ++x) ASSERT_GE(Grey(shown[y * 40 + x]), Grey(shown[y * 40 + x - 1])) << x << "," << y;
    }
    EXPECT_EQ(preview.description->width, 2);
    EXPECT_EQ(preview.description->imageSize, 2u);

    // Shrinking a 4 x 4 checkerboard of 0 and 200 to 2 x 2 blends it: no pixel stays the fill.
    std::vector<uint8_t> board(16);
    for (int i = 0; i < 16; ++i) board[i] = ((i % 4 + i / 4) % 2) ? 200 : 0;
    TestWindow small(2, 2);
    REQUIRE_WINDOW(small);
    small.Fill(7);
    ShowFinalImage(preview, small.hwnd(), board.data(), 4, 4);
    for (COLORREF c : small.Read()) {
        EXPECT_GE(Grey(c), 0);
        EXPECT_NE(Grey(c), 7);
    }
    EXPECT_EQ(preview.description->width, 4);
    EXPECT_EQ(preview.copyWidth, 4u);
}

TEST(DisplayWin32, NothingIsDrawnWithoutAWindow) {
    const uint8_t pixel[1] = {0};
    PreviewState preview;
    ShowFinalImage(preview, nullptr, pixel, 1, 1);
    EXPECT_FALSE(preview.description);
}

using DisplayCaptureWin32 = SimDeviceTest;

TEST_F(DisplayCaptureWin32, AFlatCaptureShowsTheKeptImageInTheWindow) {
    Configure("flat_size = 96x80\n[type2]\nscores = 100 100\n");
    InitAndOpen(0x0002);
    TestWindow window(96, 80);
    REQUIRE_WINDOW(window);
    window.Fill(7);
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(2, &frames, 2000, 50);
    p.Window = window.hwnd();
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    const std::vector<COLORREF> shown = window.Read();
    ASSERT_EQ(shown.size(), 96u * 80u);
    int white = 0, dark = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        const uint8_t v = image.Pixels[i];
        ASSERT_EQ(Grey(shown[i]), v >= 222 ? 255 : v) << i;
        white += v >= 222 && v < 255;
        dark += v < 100;
    }
    EXPECT_GT(white, 0) << "the frame has light greys below 255";
    EXPECT_GT(dark, 0);
    Tavrin_FreeImage(h, &image);

    // A keep-latest capture never finishes in the handler, so nothing is drawn.
    window.Fill(7);
    frames = FrameLog{};
    frames.stopAt = 2;
    p = MakeParams(1, &frames, 65535, 100);
    p.Window = window.hwnd();
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    for (COLORREF c : window.Read()) ASSERT_EQ(Grey(c), 7);
    Tavrin_FreeImage(h, &image);
}

}  // namespace
#endif
