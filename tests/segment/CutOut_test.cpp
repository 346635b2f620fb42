// Cut-out of a selected finger: the fingertip window in the upright view, the placement
// corners, the finger-map test on the samples and the darkening.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SyntheticFingers.h"
#include "common/WideVectors.h"
#include "segment/CutOutFinger.h"
#include "segment/FingertipWindow.h"
#include "segment/ReduceByFive.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// White 100 x 120 upright view with a dark rectangle over columns 30 .. 69 and the given rows.
Bytes View(int top, int bottom) {
    Bytes v(100 * 120, 255);
    for (int y = top; y <= bottom; ++y)
        for (int x = 30; x < 70; ++x) v[static_cast<std::size_t>(y) * 100 + x] = 90;
    return v;
}

TEST(FingertipWindow, WindowSitsOnTheTipOrInTheMiddleByTheFingerHeight) {
    struct Case {
        const char *name;
        int top, bottom;      // dark rows
        int expectedTop;      // window top row for a window 40 x 50
    };
    const Case cases[] = {
        {"short finger (30 rows, below 80 % of 50): centred", 40, 69, 60 - 25},
        {"tall finger (80 rows): flush with the tip", 20, 99, 20},
        {"medium finger (45 rows): 5 above the middle", 30, 74, 55 - 25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes view = View(c.top, c.bottom);
        const FingertipWindow t = FindFingertipWindow(ConstByteMap(view.data(), 100, 120), 40, 50);
        EXPECT_EQ(t.tipLeft, 30);
        EXPECT_EQ(t.tipRight, 70);
        EXPECT_EQ(t.tipTop, c.top);
        EXPECT_EQ(t.tipBottom, c.bottom + 1);
        EXPECT_EQ(t.top, c.expectedTop);
        EXPECT_EQ(t.bottom - t.top, 50);
        EXPECT_EQ(t.left, 30);
        EXPECT_EQ(t.right, 70);
    }
}

TEST(FingertipWindow, ABlankViewKeepsTheDefaults) {
    const Bytes view(100 * 120, 255);
    const FingertipWindow t = FindFingertipWindow(ConstByteMap(view.data(), 100, 120), 40, 50);
    EXPECT_EQ(t.tipLeft, 0);
    EXPECT_EQ(t.tipTop, 0);
    // Every column and row is white: the runs end 10 places after their starts.
    EXPECT_EQ(t.tipRight, 100 / 6);
    EXPECT_EQ(t.tipBottom, 120 / 6);
}

TEST(DarkenFinger, OnlyPixelsBelowTheMeanOfTheNonWhitePixelsChange) {
    // Non-white 100, 200, 150, 50, 99: m = 599 / 6 = 99, so 99 itself stays.
    Bytes image = {255, 100, 200, 150, 50, 99};
    DarkenFinger(ByteMap(image.data(), 6, 1));
    EXPECT_EQ(image, (Bytes{255, 100, 200, 150, 45, 99}));
    // Non-white 100, 200, 150, 50: m = 500 / 5 = 100 (the true mean is 125).
    Bytes second = {255, 100, 200, 150, 50};
    DarkenFinger(ByteMap(second.data(), 5, 1));
    EXPECT_EQ(second, (Bytes{255, 100, 200, 150, 45}));
    Bytes low = {10, 19, 30, 255};  // m = 59 / 4 = 14: 10 -> 9
    DarkenFinger(ByteMap(low.data(), 4, 1));
    EXPECT_EQ(low, (Bytes{9, 19, 30, 255}));
}

// A crop with the reduced image and a finger map drawn by hand: finger 1 covers the reduced
// rectangle given, finger 2 the other one.
struct CutScene {
    test::SyntheticImage crop;
    Bytes reduced, fingerMap;
    int rw = 0, rh = 0;
    CutOutInput input() const {
        return {crop.view(), CropBox{40, 40 + crop.height, 30, 30 + crop.width}, ConstByteMap(reduced.data(), rw, rh),
                ConstByteMap(fingerMap.data(), rw, rh)};
    }
};

CutScene Scene(const std::vector<test::SyntheticFinger> &fingers, std::uint8_t secondValue) {
    CutScene s;
    s.crop = test::DrawFingers(900, 700, {fingers[0]});
    // The second finger is flat grey, darker than anything in the first.
    const test::SyntheticFinger &f = fingers[1];
    for (int y = 0; y < s.crop.height; ++y)
        for (int x = 0; x < s.crop.width; ++x) {
            const double u = (x - f.centreX) / f.halfWidth, v = (y - f.centreY) / f.halfHeight;
            if (u * u + v * v <= 1.0) s.crop.pixels[static_cast<std::size_t>(y) * s.crop.width + x] = secondValue;
        }
    s.rw = ReducedSize(s.crop.width);
    s.rh = ReducedSize(s.crop.height);
    s.reduced.assign(static_cast<std::size_t>(s.rw) * s.rh, 255);
    s.fingerMap.assign(s.reduced.size(), 255);
    ReduceByFive(s.crop.view(), 245, ByteMap(s.reduced.data(), s.rw, s.rh));
    for (int y = 0; y < s.rh; ++y)
        for (int x = 0; x < s.rw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * s.rw + x;
            if (s.reduced[i] == 255) continue;
            const double cx = 5 * x + 2, cy = 5 * y + 2;
            const double u = (cx - f.centreX) / f.halfWidth, v = (cy - f.centreY) / f.halfHeight;
            s.fingerMap[i] = u * u + v * v <= 1.05 ? 2 : 1;
        }
    return s;
}

TEST(CutOutFinger, AnUprightFingerGetsAnAxisAlignedWindow) {
    const CutScene s = Scene({{300, 350, 120, 200}, {650, 350, 110, 190}}, 40);
    RegionRecord record;
    record.Angle = 0.0f;
    record.MeanRow = 70.0f;  // centre of finger 1, reduced scale
    record.MeanCol = 60.0f;
    record.Label = 1;
    for (const auto &[tw, th] : {std::pair{310, 400}, std::pair{500, 500}, std::pair{302, 398}}) {
        SCOPED_TRACE(testing::Message() << tw << "x" << th);
        Bytes out(static_cast<std::size_t>(tw) * th);
        std::int32_t p[8];
        CutOutFinger(s.input(), 1, record, ByteMap(out.data(), tw, th), p);
        EXPECT_EQ(p[1], p[3]);  // top edge level
        EXPECT_EQ(p[5], p[7]);  // bottom edge level
        EXPECT_EQ(p[0], p[4]);  // left edge upright
        EXPECT_EQ(p[2], p[6]);
        EXPECT_EQ(p[2] - p[0], 10 * (ReducedSize(tw) / 2));
        EXPECT_EQ(p[5] - p[1], 10 * (ReducedSize(th) / 2));
        EXPECT_LE(std::abs(p[2] - p[0] - tw), 5);
        EXPECT_LE(std::abs(p[5] - p[1] - th), 5);
        // The window straddles the finger's centre column (300 in the crop, 330 in the source).
        EXPECT_LT(p[0], 330);
        EXPECT_GT(p[2], 330);
    }
}

TEST(CutOutFinger, TheOtherFingerStaysWhite) {
    // Fingers 40 pixels apart; the window of finger 1 is wide enough to reach finger 2, whose
    // flat value 10 is darker than any pixel of finger 1 (20 .. 220, at most 18 after darkening).
    const CutScene s = Scene({{300, 350, 120, 200}, {560, 350, 100, 190}}, 10);
    RegionRecord record;
    record.MeanRow = 70.0f;
    record.MeanCol = 60.0f;
    record.Label = 1;
    const int tw = 700, th = 500;
    Bytes out(static_cast<std::size_t>(tw) * th);
    std::int32_t p[8];
    CutOutFinger(s.input(), 1, record, ByteMap(out.data(), tw, th), p);
    int second = 0, first = 0;
    for (std::uint8_t v : out) {
        second += v < 18;
        first += v >= 18 && v < 255;
    }
    EXPECT_EQ(second, 0);
    EXPECT_GT(first, 10000);

    record.MeanCol = 112.0f;
    CutOutFinger(s.input(), 2, record, ByteMap(out.data(), tw, th), p);
    second = 0;
    for (std::uint8_t v : out) second += v < 18;
    EXPECT_GT(second, 10000);
}

TEST(CutOutFinger, BothFormsTakeTheSameSamples) {
    if (!WideVectorsAvailable()) GTEST_SKIP() << "no 256-bit vectors here (or switched off)";
    // Crops whose finger reaches the right and bottom edges (and the finger map's last
    // pixel), tilted windows that leave the crop, and window widths that are no multiple of
    // eight.
    struct Case {
        int cw, ch;
        test::SyntheticFinger finger;
        float angle;
        int tw, th;
    };
    const Case cases[] = {
        {400, 500, {250, 300, 150, 200, 8.0}, 0.2f, 301, 397},
        {333, 251, {200, 150, 133, 101, -15.0}, -0.35f, 263, 500},
        {640, 480, {320, 240, 120, 200, 0.0}, 0.0f, 503, 257},
        {97, 83, {60, 50, 37, 33, 30.0}, 1.1f, 120, 100},
    };
    for (const Case &c : cases) {
        const test::SyntheticImage crop = test::DrawFingers(c.cw, c.ch, {c.finger});
        const int rw = ReducedSize(c.cw), rh = ReducedSize(c.ch);
        Bytes reduced(static_cast<std::size_t>(rw) * rh), fingerMap(reduced.size());
        ReduceByFive(crop.view(), 245, ByteMap(reduced.data(), rw, rh));
        for (std::size_t i = 0; i < reduced.size(); ++i) fingerMap[i] = reduced[i] < 250 ? 1 : 255;
        fingerMap.back() = 1;
        const CutOutInput input{crop.view(), CropBox{7, 7 + c.ch, 3, 3 + c.cw}, ConstByteMap(reduced.data(), rw, rh),
                                ConstByteMap(fingerMap.data(), rw, rh)};
        RegionRecord record;
        record.Angle = c.angle;
        record.MeanRow = static_cast<float>(c.finger.centreY / 5.0);
        record.MeanCol = static_cast<float>(c.finger.centreX / 5.0);
        record.Label = 1;
        Bytes baseline(static_cast<std::size_t>(c.tw) * c.th), wide(baseline.size());
        std::int32_t p[8], q[8];
        CutOutFinger(input, 1, record, ByteMap(baseline.data(), c.tw, c.th), p, {}, VectorForm::kBaseline);
        CutOutFinger(input, 1, record, ByteMap(wide.data(), c.tw, c.th), q, {}, VectorForm::kWide);
        EXPECT_EQ(wide, baseline) << c.cw << "x" << c.ch;
        EXPECT_TRUE(std::equal(p, p + 8, q)) << c.cw << "x" << c.ch;
        EXPECT_GT(std::count_if(wide.begin(), wide.end(), [](std::uint8_t v) { return v < 255; }), 1000) << c.cw << "x" << c.ch;
    }
}

}  // namespace
}  // namespace tavrin
