// The block-map stages of the rating's fingerprint area: smoothing, resampling, contrast,
// the clean-up of area maps and the minutia spread.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "quality/BlockContrast.h"
#include "quality/ClassifyTexture.h"
#include "quality/CloseRowGaps.h"
#include "quality/CrossSmooth.h"
#include "quality/ErodeAreas.h"
#include "quality/KeepLargeAreas.h"
#include "quality/MinutiaSpread.h"
#include "quality/Resample.h"
#include "quality/Upsample.h"
#include "QualityTestUtil.h"

namespace tavrin {
namespace {

// A block map written as rows of '#' (255) and '.' (0).
std::vector<std::uint8_t> Blocks(const std::vector<std::string> &rows) {
    std::vector<std::uint8_t> map;
    for (const std::string &r : rows)
        for (char c : r) map.push_back(c == '#' ? 255 : 0);
    return map;
}

std::vector<std::string> Rows(const std::vector<std::uint8_t> &map, int w) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < map.size(); i += w) {
        std::string r;
        for (int x = 0; x < w; ++x) r += map[i + x] == 255 ? '#' : map[i + x] == 0 ? '.' : '?';
        rows.push_back(r);
    }
    return rows;
}

TEST(CrossSmooth, WeightsTheCentreTwiceAndWhitensTheBorder) {
    const std::vector<std::uint8_t> image = {
        0, 0,   0,  0,  //
        0, 60,  12, 0,  //
        0, 30,  255, 0, //
        0, 0,   0,  0,
    };
    std::vector<std::uint8_t> out(16);
    CrossSmooth(ConstByteMap(image.data(), 4, 4), ByteMap(out.data(), 4, 4));
    EXPECT_EQ(out[5], (2 * 60 + 0 + 30 + 0 + 12) / 6);
    EXPECT_EQ(out[6], (2 * 12 + 0 + 255 + 60 + 0) / 6);
    EXPECT_EQ(out[10], (2 * 255 + 12 + 0 + 30 + 0) / 6);
    for (int i : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) EXPECT_EQ(out[i], 255) << i;
}

TEST(Resample, ShrinkingKeepsTheLastPixelOfEachCell) {
    std::vector<std::uint8_t> source(16 * 16);
    for (int i = 0; i < 256; ++i) source[i] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> target(4, 99);
    Resample(ConstByteMap(source.data(), 16, 16), ByteMap(target.data(), 2, 2));
    // The bottom-right pixel of each 8 x 8 cell: (7, 7), (15, 7), (7, 15), (15, 15).
    EXPECT_EQ(target, (std::vector<std::uint8_t>{7 * 16 + 7, 7 * 16 + 15, 15 * 16 + 7, 255}));
}

TEST(Upsample, FillsWholeFactorsAndLeavesTheRestZero) {
    const std::vector<std::uint8_t> source = {1, 2, 3, 4};
    std::vector<std::uint8_t> target(5 * 5, 99);
    Upsample(ConstByteMap(source.data(), 2, 2), ByteMap(target.data(), 5, 5));
    const std::vector<std::uint8_t> expected = {
        1, 1, 2, 2, 0,  //
        1, 1, 2, 2, 0,  //
        3, 3, 4, 4, 0,  //
        3, 3, 4, 4, 0,  //
        0, 0, 0, 0, 0,
    };
    EXPECT_EQ(target, expected);
    std::vector<std::uint8_t> small(1, 99);  // smaller than the source: all 0
    Upsample(ConstByteMap(source.data(), 2, 2), ByteMap(small.data(), 1, 1));
    EXPECT_EQ(small[0], 0);
}

// Resampling writes every source pixel to its target pixel in row order, so the last one
// wins; checked against exactly that on shrinking, growing and mixed sizes.
TEST(Resample, EqualsWritingEverySourcePixelInOrder) {
    struct Sizes {
        int sw, sh, tw, th;
    } cases[] = {{16, 16, 2, 2}, {17, 13, 5, 4}, {5, 4, 17, 13}, {500, 500, 250, 250}, {33, 7, 33, 20}, {1, 1, 3, 3}};
    for (const Sizes &c : cases) {
        std::vector<std::uint8_t> source(static_cast<std::size_t>(c.sw) * c.sh);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(1 + (i * 37) % 251);
        std::vector<std::uint8_t> got(static_cast<std::size_t>(c.tw) * c.th, 9), want(got.size(), 0);
        Resample(ConstByteMap(source.data(), c.sw, c.sh), ByteMap(got.data(), c.tw, c.th));
        const double fx = static_cast<double>(c.tw) / c.sw, fy = static_cast<double>(c.th) / c.sh;
        for (int y = 0; y < c.sh; ++y)
            for (int x = 0; x < c.sw; ++x)
                want[static_cast<std::size_t>(std::min(static_cast<int>(y * fy), c.th - 1)) * c.tw +
                     std::min(static_cast<int>(x * fx), c.tw - 1)] = source[static_cast<std::size_t>(y) * c.sw + x];
        EXPECT_EQ(got, want) << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th;
    }
}

TEST(ClassifyTexture, ClassesFollowMeanAndDeviation) {
    struct Case {
        int low, high, limit;
        std::uint8_t expected;
    };
    // A checkerboard of two levels: mean near (low + high) / 2, deviation near (high - low) / 2.
    const Case cases[] = {
        {100, 104, 255, kTextureFlat},        {100, 120, 255, kTextureFaint},
        {80, 160, 255, kTextureRidged},       {200, 210, 150, kTextureBright},
        {190, 220, 150, kTextureBrightFaint}, {150, 250, 150, kTextureRidged},
    };
    for (const Case &c : cases) {
        std::vector<std::uint8_t> image(40 * 40), classes(40 * 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) image[y * 40 + x] = static_cast<std::uint8_t>((x + y) % 2 ? c.high : c.low);
        ClassifyTexture(ConstByteMap(image.data(), 40, 40), ByteMap(classes.data(), 40, 40), c.limit);
        EXPECT_EQ(classes[20 * 40 + 20], c.expected) << c.low << ".." << c.high;
    }
}

TEST(BlockContrast, FoldsTheRemainderIntoTheLastBlockAndDividesBy64) {
    // 19 x 8: blocks of columns 0..7 and 8..18 (11 columns folded into the second block).
    std::vector<std::uint8_t> image(19 * 8, 100);
    for (int y = 0; y < 8; ++y)
        for (int x = 16; x < 19; ++x) image[y * 19 + x] = 200;  // folded columns only
    std::vector<std::uint8_t> contrast(2), area(2);
    BlockContrast(ConstByteMap(image.data(), 19, 8), ByteMap(contrast.data(), 2, 1), ByteMap(area.data(), 2, 1));
    EXPECT_EQ(contrast[0], 0);
    EXPECT_EQ(area[0], 0);
    // Sum = 64 * 100 + 24 * 200 = 11200, mean 11200 / 64 = 175; deviation sum
    // 64 * 75 + 24 * 25 = 5400, / 64 = 84, limited to 50.
    EXPECT_EQ(contrast[1], 255);
    EXPECT_EQ(area[1], 255);
}

TEST(KeepLargeAreas, KeepsLargeAreasAndFillsHolesInside) {
    // 10 x 10: the large area (at least 2 * 10 = 20 blocks) survives with its hole filled;
    // the 3-block speck is dropped.
    std::vector<std::uint8_t> map = Blocks({
        "..........",
        ".######...",
        ".######...",
        ".##.###...",
        ".######...",
        ".######...",
        "..........",
        "........##",
        ".........#",
        "..........",
    });
    KeepLargeAreas(ByteMap(map.data(), 10, 10));
    EXPECT_EQ(Rows(map, 10), (std::vector<std::string>{
                                 "..........",
                                 ".######...",
                                 ".######...",
                                 ".######...",
                                 ".######...",
                                 ".######...",
                                 "..........",
                                 "..........",
                                 "..........",
                                 "..........",
                             }));
}

TEST(KeepLargeAreas, ManySmallAreasNeverMergeIntoALargeOne) {
    // More than 254 isolated blocks (one label each) beside one large area: with labels of a
    // byte the later ones would collide; here every speck is dropped and the large area kept.
    const int w = 64, h = 64;
    std::vector<std::uint8_t> map(w * h, 0);
    int specks = 0;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < 40; x += 2, ++specks) map[y * w + x] = 255;
    for (int y = 10; y < 50; ++y)
        for (int x = 44; x < 60; ++x) map[y * w + x] = 255;
    ASSERT_GT(specks, 254);
    KeepLargeAreas(ByteMap(map.data(), w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 42; ++x) ASSERT_EQ(map[y * w + x], 0) << x << "," << y;
    for (int y = 10; y < 50; ++y)
        for (int x = 44; x < 60; ++x) ASSERT_EQ(map[y * w + x], 255) << x << "," << y;
}

TEST(CloseRowGaps, BridgesGapsBetweenLongRunsOnly) {
    // 20 x 20 gives t = 3: a gap is bridged only between runs of at least t + 2 = 5 blocks
    // before it (count above t) and a run with a count above t from two blocks after its
    // first block.
    struct Case {
        std::string row, expected;
    };
    const Case cases[] = {
        {"...#####...#####....", "...#############...."},  // gap of 3 between runs of 5
        {"...####....#####....", "...####....#####...."},  // run of 4 before: too short
        {"...#####...####.....", "...#####...####....."},  // run of 4 after: too short
        {"...#####.#####......", "...###########......"},  // a gap of one
        {"...#####..######....", "...#############...."},
        {"....................", "...................."},
    };
    for (const Case &c : cases) {
        std::vector<std::string> rows(20, std::string(20, '.'));
        rows[5] = c.row;
        std::vector<std::uint8_t> map = Blocks(rows);
        CloseRowGaps(ByteMap(map.data(), 20, 20));
        EXPECT_EQ(Rows(map, 20)[5], c.expected) << c.row;
    }
}

TEST(ErodeAreas, RemovesBlocksNextToAGapButNotOnTheBorder) {
    std::vector<std::uint8_t> map = Blocks({
        "#####",
        "#####",
        "##.##",
        "#####",
        "#####",
    });
    ErodeAreas(ByteMap(map.data(), 5, 5));
    EXPECT_EQ(Rows(map, 5), (std::vector<std::string>{"#####", "##.##", "#...#", "##.##", "#####"}));
}

TEST(MinutiaSpread, RewardsFewCloseNeighbours) {
    std::vector<MinutiaPosition> far, clustered, nine;
    for (int i = 0; i < 12; ++i) {
        far.push_back({40 * (i % 4), 40 * (i / 4)});
        clustered.push_back({100 + i % 3, 100 + i / 3});
    }
    for (int i = 0; i < 9; ++i) nine.push_back({100, 100});
    EXPECT_EQ(MinutiaSpread({}), 0);
    EXPECT_EQ(MinutiaSpread(nine), 27);  // 3 n below 10 minutiae, wherever they are
    EXPECT_EQ(MinutiaSpread(far), 100);
    EXPECT_EQ(MinutiaSpread(clustered), 0);
    // Large separations go through the multiplier rule without leaving the table.
    std::vector<MinutiaPosition> wide;
    for (int i = 0; i < 10; ++i) wide.push_back({i * 700, (i % 2) * 900});
    EXPECT_EQ(MinutiaSpread(wide), 100);
}

TEST(MinutiaSpread, DecodesAbsolutePositionsFromTheTemplate) {
    const std::vector<std::uint8_t> t = test::MakeTemplate({{-3, 4}, {300, -260}}, 250, 200);
    const std::vector<MinutiaPosition> p = DecodeMinutiaPositions(t.data());
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].x, 247);
    EXPECT_EQ(p[0].y, 204);
    EXPECT_EQ(p[1].x, 550);
    EXPECT_EQ(p[1].y, -60);
    EXPECT_TRUE(DecodeMinutiaPositions(nullptr).empty());
}

}  // namespace
}  // namespace tavrin
