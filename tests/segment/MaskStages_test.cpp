// The stages that turn a two-finger image into the reduced foreground mask: crop, reduction
// by 5, mask thresholds, small components, closing, and the box mean they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "segment/CloseMask.h"
#include "segment/CountFingerBlobs.h"
#include "segment/CropSource.h"
#include "segment/FingerMask.h"
#include "segment/ReduceByFive.h"
#include "common/BoxMean.h"
#include "segment/SmallComponents.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
    int w, h;
    Bytes px;
    Image(int width, int height, std::uint8_t fill) : w(width), h(height), px(static_cast<std::size_t>(width) * height, fill) {}
    std::uint8_t &at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
    void Fill(int x0, int y0, int x1, int y1, std::uint8_t v) {  // inclusive corners
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
    ByteMap map() { return ByteMap(px.data(), w, h); }
};

TEST(CropSource, BoxFollowsTheNonBlankRowsAndColumnsWithAMargin) {
    struct Case {
        const char *name;
        int w, h;
        int x0, y0, x1, y1;  // dark rectangle, inclusive; x1 < x0 for none
        CropBox expected;    // top, bottom, left, right
    };
    const Case cases[] = {
        {"all white: the whole image", 300, 200, 1, 0, 0, 0, {0, 200, 0, 300}},
        {"only row 10: top stays 0", 300, 200, 0, 10, 299, 10, {0, 30, 0, 300}},
        {"block inside", 300, 300, 50, 100, 99, 149, {80, 169, 30, 119}},
        {"block at the far edges: bottom and right stop one short", 300, 300, 200, 280, 299, 299, {260, 299, 180, 299}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.w, c.h, 255);
        if (c.x1 >= c.x0) image.Fill(c.x0, c.y0, c.x1, c.y1, 0);
        const CropBox box = FindCropBox(image.map());
        EXPECT_EQ(box.top, c.expected.top);
        EXPECT_EQ(box.bottom, c.expected.bottom);
        EXPECT_EQ(box.left, c.expected.left);
        EXPECT_EQ(box.right, c.expected.right);
    }
}

TEST(CropSource, ARowWithExactly95PercentWhiteIsBlank) {
    for (int dark : {5, 6}) {
        Image image(100, 100, 255);
        for (int x = 0; x < dark; ++x) image.at(10 * x, 50) = 0;  // one per column: columns stay blank
        const CropBox box = FindCropBox(image.map());
        EXPECT_EQ(box.top, dark == 5 ? 0 : 30) << dark;
        EXPECT_EQ(box.bottom, dark == 5 ? 100 : 70) << dark;
    }
}

TEST(CropSource, CopyTakesTheBoxRowsAndColumns) {
    Image image(10, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) image.at(x, y) = static_cast<std::uint8_t>(10 * y + x);
    const CropBox box{2, 6, 3, 8};
    Bytes crop(static_cast<std::size_t>(box.width()) * box.height());
    CopyCrop(image.map(), box, ByteMap(crop.data(), box.width(), box.height()));
    EXPECT_EQ(crop.front(), 23);
    EXPECT_EQ(crop.back(), 57);
}

TEST(ReduceByFive, WhitenessThresholdFromTheSpread) {
    const std::pair<int, int> cases[] = {{0, 245}, {5, 245}, {6, 244}, {70, 180}, {71, 180}, {260, 180}};
    for (const auto &[spread, threshold] : cases) EXPECT_EQ(WhitenessThresholdForSpread(spread), threshold) << spread;

    // Half 200, half 220: mean 210, deviation 10, D = 22.
    Image crop(10, 10, 200);
    crop.Fill(0, 5, 9, 9, 220);
    EXPECT_EQ(WhitenessThreshold(crop.map()), 228);
    // Half black, half white: deviation 127, D = 279.
    Image contrast(10, 10, 0);
    contrast.Fill(0, 5, 9, 9, 255);
    EXPECT_EQ(WhitenessThreshold(contrast.map()), 180);

    // Rows shorter than, as long as and longer than a block of sixteen, against the
    // definition: truncated mean, then truncated mean absolute deviation around it.
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> any(0, 255), bright(180, 255);
    for (const auto &[w, h] : {std::pair{1, 1}, {15, 3}, {16, 2}, {17, 5}, {33, 9}, {100, 7}}) {
        for (const bool paper : {false, true}) {
            Image image(w, h, 0);
            for (auto &v : image.px) v = static_cast<std::uint8_t>(paper ? bright(rng) : any(rng));
            std::int64_t sum = 0, deviation = 0;
            for (std::uint8_t v : image.px) sum += v;
            const std::int64_t mean = sum / static_cast<std::int64_t>(image.px.size());
            for (std::uint8_t v : image.px) deviation += std::abs(v - mean);
            deviation /= static_cast<std::int64_t>(image.px.size());
            EXPECT_EQ(WhitenessThreshold(image.map()), WhitenessThresholdForSpread(static_cast<int>(deviation * 220 / 100)))
                << w << "x" << h;
        }
    }
}

TEST(ReduceByFive, BlockMeansWithPartialEdgeBlocksAndWhitening) {
    Image crop(7, 6, 100);
    crop.at(6, 5) = 240;  // above the threshold: counts as 255
    crop.at(0, 5) = 230;  // at the threshold: kept
    ASSERT_EQ(ReducedSize(7), 2);
    ASSERT_EQ(ReducedSize(6), 2);
    Bytes reduced(4);
    ReduceByFive(crop.map(), 230, ByteMap(reduced.data(), 2, 2));
    EXPECT_EQ(reduced[0], 100);                      // full 5 x 5 block
    EXPECT_EQ(reduced[1], 100);                      // 2 x 5 block
    EXPECT_EQ(reduced[2], (4 * 100 + 230) / 5);      // 5 x 1 block
    EXPECT_EQ(reduced[3], (100 + 255) / 2);          // 2 x 1 block
}

TEST(FingerMask, ThresholdsFromTheGreyLevel) {
    struct Case {
        int level, gradient, grey;
    };
    for (const Case &c : {Case{255, 5, 230}, Case{200, 5, 230}, Case{199, 7, 180}, Case{150, 7, 180}, Case{149, 10, 140},
                          Case{120, 10, 140}, Case{100, 10, 140}, Case{99, 20, 120}, Case{0, 20, 120}}) {
        const MaskThresholds t = MaskThresholdsForLevel(c.level);
        EXPECT_EQ(t.gradient, c.gradient) << c.level;
        EXPECT_EQ(t.grey, c.grey) << c.level;
    }
}

TEST(FingerMask, GreyLevelNear130SelectsGradient10AndGrey140) {
    // Bands of 20 columns: dark 100 (wide, holds the level near 130), grey 130, grey 160,
    // stripes of contrast 8 and stripes of contrast 15 (both bright). Only the thresholds 10 and
    // 140 keep 130 and the strong stripes as finger and drop 160 and the faint stripes.
    Image image(180, 40, 100);
    image.Fill(100, 0, 119, 39, 130);
    image.Fill(120, 0, 139, 39, 160);
    for (int x = 140; x < 180; ++x) {
        const bool high = (x / 2) % 2 == 1;
        image.Fill(x, 0, x, 39, static_cast<std::uint8_t>(high ? (x < 160 ? 208 : 215) : 200));
    }
    Image mask(180, 40, 7);
    BuildFingerMask(image.map(), mask.map());
    EXPECT_EQ(mask.at(50, 20), 255);   // dark
    EXPECT_EQ(mask.at(110, 20), 255);  // 130 is not above 140
    EXPECT_EQ(mask.at(130, 20), 0);    // 160 and smooth
    EXPECT_EQ(mask.at(150, 20), 0);    // mean gradient 8, not above 10
    EXPECT_EQ(mask.at(170, 20), 255);  // mean gradient 15
    // The median filter has run in place: an isolated speck is gone.
    Image speck(20, 20, 200);
    speck.at(10, 10) = 0;
    Image speckMask(20, 20, 0);
    BuildFingerMask(speck.map(), speckMask.map());
    EXPECT_EQ(speck.at(10, 10), 200);
}

TEST(FingerMask, MedianFilterTakesTheMiddleOfEachSortedWindow) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> any(0, 255), bit(0, 1);
    // Sizes below, at and past one block of sixteen interior pixels; two-valued images reach
    // every pattern of high and low values in the window.
    for (const auto &[w, h] : {std::pair{1, 1}, {2, 5}, {3, 3}, {17, 4}, {18, 18}, {19, 6}, {40, 7}, {131, 83}}) {
        for (const bool twoValued : {false, true}) {
            Image image(w, h, 0);
            for (auto &v : image.px) v = static_cast<std::uint8_t>(twoValued ? 255 * bit(rng) : any(rng));
            Image expected = image;
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    std::uint8_t window[9];
                    for (int k = 0; k < 9; ++k) window[k] = image.at(x + k % 3 - 1, y + k / 3 - 1);
                    std::sort(window, window + 9);
                    expected.at(x, y) = window[4];
                }
            MedianFilter3x3(image.map());
            EXPECT_EQ(image.px, expected.px) << w << "x" << h << (twoValued ? " two-valued" : "");
        }
    }
}

TEST(SmallComponents, AComponentOfExactlyTwoPercentIsRemoved) {
    // 50 x 40: 2 % is 40 pixels.
    Image mask(50, 40, 0);
    mask.Fill(5, 5, 9, 12, 255);    // 5 x 8 = 40: removed
    mask.Fill(20, 5, 24, 12, 255);  // 41 with the extra pixel: kept
    mask.at(25, 12) = 255;
    RemoveSmallComponents(mask.map());
    EXPECT_EQ(mask.at(7, 8), 0);
    EXPECT_EQ(mask.at(22, 8), 255);
    EXPECT_EQ(mask.at(25, 12), 255);
}

TEST(SmallComponents, ArmsJoinedBelowFormOneComponent) {
    // A U: two arms of 32 pixels each (below 2 % alone) joined by a bar at the bottom. The
    // forward pass labels the arms apart; the backward pass must merge them.
    Image mask(50, 40, 0);
    mask.Fill(10, 5, 13, 12, 255);
    mask.Fill(30, 5, 33, 12, 255);
    mask.Fill(10, 13, 33, 14, 255);
    std::vector<std::int32_t> labels(mask.px.size());
    LabelMaskPieces(mask.map(), Int32Map(labels.data(), 50, 40));
    EXPECT_EQ(labels[5 * 50 + 10], labels[5 * 50 + 33]);
    RemoveSmallComponents(mask.map());
    EXPECT_EQ(mask.at(11, 6), 255);
    EXPECT_EQ(mask.at(32, 6), 255);
}

TEST(SmallComponents, ComponentsWithLabelsBeyond300AreCountedLikeAnyOther) {
    // 429 one-pixel specks take labels 1 .. 429; the block below them gets label 430 and,
    // with 3321 pixels (2 % is 200), survives. The small specks do not.
    Image mask(100, 100, 0);
    for (int y = 2; y <= 38; y += 3)
        for (int x = 2; x <= 98; x += 3) mask.at(x, y) = 255;
    mask.Fill(10, 50, 90, 90, 255);
    std::vector<std::int32_t> labels(mask.px.size());
    ASSERT_EQ(LabelMaskPieces(mask.map(), Int32Map(labels.data(), 100, 100)), 430);
    RemoveSmallComponents(mask.map());
    EXPECT_EQ(mask.at(50, 70), 255);
    EXPECT_EQ(mask.at(2, 2), 0);
    EXPECT_EQ(mask.at(98, 38), 0);
}

TEST(SmallComponents, OuterPixelsAreReachedOnlyThroughInnerNeighbours) {
    Image mask(30, 30, 0);
    mask.Fill(0, 0, 29, 0, 255);  // the top row alone: never labelled, so removed
    mask.Fill(0, 10, 29, 29, 255);
    RemoveSmallComponents(mask.map());
    EXPECT_EQ(mask.at(15, 0), 0);
    EXPECT_EQ(mask.at(0, 29), 255);  // corner pixel labelled by its inner neighbour
}

TEST(CloseMask, FillsHolesAndKeepsBlocksAtTheBorder) {
    Image mask(14, 10, 0);
    mask.Fill(0, 2, 3, 7, 255);   // touches the left border
    mask.Fill(6, 2, 11, 7, 255);
    mask.at(9, 4) = 0;            // hole
    CloseMask(mask.map());
    // The two-column gap between the blocks is closed, the outline stays where it was.
    EXPECT_EQ(mask.at(9, 4), 255);
    EXPECT_EQ(mask.at(0, 2), 255);
    EXPECT_EQ(mask.at(0, 1), 0);
    EXPECT_EQ(mask.at(12, 4), 0);
    EXPECT_EQ(mask.at(11, 7), 255);
    EXPECT_EQ(mask.at(4, 4), 255);
    EXPECT_EQ(mask.at(4, 2), 255);
    EXPECT_EQ(mask.at(4, 1), 0);
}

TEST(BoxMean, MatchesTheClippedWindowMeanForAnyRadius) {
    std::mt19937 rng(7);
    for (const auto &[w, h] : {std::pair{23, 17}, std::pair{1, 9}, std::pair{40, 3}}) {
        Image in(w, h, 0);
        for (auto &p : in.px) p = static_cast<std::uint8_t>(rng() & 0xFF);
        for (int r : {0, 1, 5, 15, 30}) {
            Image out(w, h, 0);
            BoxMean(in.map(), out.map(), r);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int sum = 0, count = 0;
                    for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
                        for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx, ++count) sum += in.at(xx, yy);
                    ASSERT_EQ(out.at(x, y), sum / count) << w << "x" << h << " r " << r << " at " << x << "," << y;
                }
            }
        }
    }
}

// Blobs of at least a third of the largest count as fingers; fragments do not, and blobs
// that touch diagonally are one.
TEST(CountFingerBlobs, CountsBlobsOfAtLeastAThirdOfTheLargest) {
    struct Box {
        int x, y, w, h;
    };
    struct Case {
        const char *name;
        std::vector<Box> boxes;
        int expected;
    };
    const Case cases[] = {
        {"empty", {}, 0},
        {"four fingertips", {{2, 2, 10, 14}, {16, 2, 10, 12}, {30, 4, 9, 12}, {44, 10, 8, 10}}, 4},
        {"one finger and two fragments", {{2, 2, 12, 20}, {20, 2, 4, 4}, {30, 30, 3, 5}}, 1},
        {"a third exactly", {{2, 2, 10, 12}, {20, 2, 5, 8}}, 2},
        {"just below a third", {{2, 2, 10, 12}, {20, 2, 3, 13}}, 1},
        {"diagonal touch", {{2, 2, 5, 5}, {7, 7, 5, 5}, {30, 2, 5, 5}}, 2},
        // The last pixel of a row and the first of the next are not neighbours.
        {"right and left edges", {{55, 5, 5, 5}, {0, 10, 5, 5}}, 2},
        {"corners", {{0, 0, 4, 4}, {56, 36, 4, 4}}, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> mask(60 * 40, 0);
        for (const Box &b : c.boxes)
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x) mask[static_cast<std::size_t>(y) * 60 + x] = 255;
        EXPECT_EQ(CountFingerBlobs(ConstByteMap(mask.data(), 60, 40)), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tavrin
