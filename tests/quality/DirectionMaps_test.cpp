// The rating's direction maps: differences, the two scales, masking, block maps, roughness.
#include <gtest/gtest.h>

#include <vector>

#include "QualityTestUtil.h"
#include "quality/DirectionDifferences.h"
#include "quality/Disagreement.h"
#include "quality/EstimateDirectionAtScale.h"
#include "quality/MaskSparseReliability.h"
#include "quality/QualityBlockDirection.h"
#include "quality/Roughness.h"
#include "quality/VectorDirection.h"

namespace tavrin {
namespace {

// Checks each stage of the direction maps on input small or regular enough to work out by hand.
// EstimateBoth runs DirectionDifferences once on an image, then feeds the same differences to
// EstimateDirectionAtScale with the fine and the coarse radius, and Scales carries the four
// half-size maps back. The remaining tests hand literal bytes straight to a single stage. They
// share one coding: below 120 a direction in steps of 1.5 degrees, 127 no direction, and the bit
// 0x80 for masked. In the reliability maps a high value means unreliable.
struct Scales {
    int hw, hh;
    std::vector<std::uint8_t> fine, coarse, fineReliability, coarseReliability;
};

// The mask has the size of the output maps, (w >> 1) x (h >> 1), not that of the image; an empty
// one stands for nothing masked.
Scales EstimateBoth(const std::vector<std::uint8_t> &image, int w, int h, std::vector<std::uint8_t> mask = {}) {
    Scales s{w >> 1, h >> 1, {}, {}, {}, {}};
    const std::size_t n = static_cast<std::size_t>(s.hw) * s.hh;
    if (mask.empty()) mask.assign(n, 0);
    s.fine.assign(n, 0);
    s.coarse.assign(n, 0);
    s.fineReliability.assign(n, 0);
    s.coarseReliability.assign(n, 0);
    // Four difference bytes belong to each half-size pixel and lie side by side in the row, so a
    // 120 x 100 image gives a difference map of 240 x 50.
    std::vector<std::uint8_t> differences(4 * n);
    const ConstByteMap m(mask.data(), s.hw, s.hh);
    DirectionDifferences(ConstByteMap(image.data(), w, h), m, ByteMap(differences.data(), 4 * s.hw, s.hh));
    const ConstByteMap d(differences.data(), 4 * s.hw, s.hh);
    EstimateDirectionAtScale(d, m, ByteMap(s.fine.data(), s.hw, s.hh), ByteMap(s.fineReliability.data(), s.hw, s.hh),
                             kFineRadius);
    EstimateDirectionAtScale(d, m, ByteMap(s.coarse.data(), s.hw, s.hh),
                             ByteMap(s.coarseReliability.data(), s.hw, s.hh), kCoarseRadius);
    return s;
}

TEST(EstimateDirectionAtScale, UniformImageHasNoDirectionAtEitherScale) {
    const std::vector<std::uint8_t> image(120 * 100, 140);
    const Scales s = EstimateBoth(image, 120, 100);
    for (std::size_t i = 0; i < s.fine.size(); ++i) {
        ASSERT_EQ(s.fine[i], 127) << i;
        ASSERT_EQ(s.coarse[i], 127) << i;
        ASSERT_EQ(s.fineReliability[i], 254) << i;
        ASSERT_EQ(s.coarseReliability[i], 254) << i;
    }
    // The fill of 99 shows that the zeros below were written by Disagreement; two maps that both
    // say 127 do not disagree.
    std::vector<std::uint8_t> out(s.fine.size(), 99);
    Disagreement(ByteMap(out.data(), s.hw, s.hh), ConstByteMap(s.fine.data(), s.hw, s.hh),
                 ConstByteMap(s.coarse.data(), s.hw, s.hh));
    for (std::uint8_t v : out) ASSERT_EQ(v, 0);
}

TEST(EstimateDirectionAtScale, RidgesOfKnownAngleGiveThatCode) {
    for (double degrees : {0.0, 22.5, 45.0, 67.5, 90.0, 120.0, 157.5}) {
        const std::vector<std::uint8_t> image = test::RidgeImage(160, 160, degrees, 9.0);
        const Scales s = EstimateBoth(image, 160, 160);
        // Half a turn has 120 codes, so 22.5 degrees becomes 15 and 157.5 becomes 105. The
        // remainder keeps an angle near 180 degrees on code 0.
        const int expected = static_cast<int>(degrees / 1.5 + 0.5) % 120;
        // Nine positions in the middle of the 80 x 80 map are sampled, away from its borders.
        for (int y = 30; y <= 50; y += 10)
            for (int x = 30; x <= 50; x += 10) {
                const std::size_t i = static_cast<std::size_t>(y) * s.hw + x;
                // The tolerance of 4 codes is 6 degrees at the fine scale; the coarse scale is
                // held to 3 codes, or 4.5 degrees.
                EXPECT_LE(DirectionDifference(s.fine[i], expected), 4) << degrees << " fine " << int(s.fine[i]);
                EXPECT_LE(DirectionDifference(s.coarse[i], expected), 3) << degrees << " coarse " << int(s.coarse[i]);
                EXPECT_LT(s.coarseReliability[i], 150) << degrees;
            }
    }
}

TEST(EstimateDirectionAtScale, MaskedPixelsAreSkippedAndMarked) {
    const std::vector<std::uint8_t> image = test::RidgeImage(80, 80, 30, 8);
    std::vector<std::uint8_t> mask(40 * 40, 0);
    // From 128 upwards a mask value excludes its pixel. The code then becomes 128 and the mask
    // value itself is passed on as the reliability, so 254 and 255 stay distinguishable.
    mask[10 * 40 + 10] = 254;
    mask[10 * 40 + 11] = 255;
    mask[10 * 40 + 12] = 64;  // below 128: an ordinary pixel
    const Scales s = EstimateBoth(image, 80, 80, mask);
    EXPECT_EQ(s.fine[10 * 40 + 10], 128);
    EXPECT_EQ(s.fineReliability[10 * 40 + 10], 254);
    EXPECT_EQ(s.fine[10 * 40 + 11], 128);
    EXPECT_EQ(s.fineReliability[10 * 40 + 11], 255);
    // Below 120 means a real direction, which rules out both 127 and the masked 128.
    EXPECT_LT(s.fine[10 * 40 + 12], 120);
}

TEST(MaskSparseReliability, NeedsThreeQuartersOfAFullWindow) {
    // An 11 x 11 map: the centre's window is the whole map; 90 reliable values keep it,
    // 89 mask it. Corners (36-pixel windows) are always masked.
    for (int unreliable : {31, 32}) {
        std::vector<std::uint8_t> direction(121, 40), reliability(121, 100);
        // The unreliable values fill the map from index 0, so the centre at index 60 keeps its own
        // 100 and only the count in its window decides. Three quarters of 121 is 90.75; 121 - 31 =
        // 90 still passes and 121 - 32 = 89 does not.
        for (int i = 0; i < unreliable; ++i) reliability[i == 60 ? 120 : i] = 250;
        MaskSparseReliability(ByteMap(direction.data(), 11, 11), ByteMap(reliability.data(), 11, 11), 5);
        if (unreliable == 31) {
            EXPECT_EQ(direction[60], 40);
            EXPECT_EQ(reliability[60], 100);
        } else {
            // Masking sets the top bit and leaves the code readable in the lower seven: 40 becomes
            // 168.
            EXPECT_EQ(direction[60], 40 | 0x80);
            EXPECT_EQ(reliability[60], 254);
        }
        EXPECT_EQ(direction[0], 40 | 0x80);
        EXPECT_EQ(reliability[0], 254);
    }
}

TEST(QualityBlockDirection, UniformDirectionsKeepTheirCodeAndOuterBlocksAreMasked) {
    const int hw = 24, hh = 20, bc = 6, br = 5;
    for (int code : {0, 10, 20, 45, 60, 75, 100, 119}) {
        // One block covers 4 x 4 direction pixels, as 24 / 6 and 20 / 5 show. The blocks start at
        // 7 so that one left unwritten would fail the border check.
        std::vector<std::uint8_t> direction(hw * hh, static_cast<std::uint8_t>(code)), blocks(bc * br, 7);
        QualityBlockDirection(ConstByteMap(direction.data(), hw, hh), ByteMap(blocks.data(), bc, br));
        for (int y = 0; y < br; ++y)
            for (int x = 0; x < bc; ++x) {
                const int v = blocks[y * bc + x];
                if (x == 0 || y == 0 || x == bc - 1 || y == br - 1) EXPECT_EQ(v, 128);
                else EXPECT_LE(DirectionDifference(v, code), 1) << code << " gave " << v;
            }
    }
    // Pixels without a direction (127) count as defined with a zero vector: code 0, unmasked;
    // masked pixels are undefined.
    std::vector<std::uint8_t> none(hw * hh, 127), masked(hw * hh, 0x80 | 30), blocks(bc * br);
    QualityBlockDirection(ConstByteMap(none.data(), hw, hh), ByteMap(blocks.data(), bc, br));
    EXPECT_EQ(blocks[2 * bc + 2], 0);
    QualityBlockDirection(ConstByteMap(masked.data(), hw, hh), ByteMap(blocks.data(), bc, br));
    EXPECT_EQ(blocks[2 * bc + 2], 0x80);
}

TEST(SmoothQualityBlocks, SmoothsOnlyInteriorBlocksAndClearsTheMask) {
    const int bc = 5, br = 5;
    std::vector<std::uint8_t> blocks(bc * br, 30);
    blocks[0] = 50;                   // corner: never smoothed
    blocks[2 * bc + 2] = 0x80 | 40;   // masked: does not contribute, gets the neighbours' code
    blocks[1 * bc + 2] = 127;         // no direction: neither contributes nor changes
    SmoothQualityBlocks(ByteMap(blocks.data(), bc, br));
    EXPECT_EQ(blocks[0], 50);
    EXPECT_EQ(blocks[1 * bc + 2], 127);
    EXPECT_LE(DirectionDifference(blocks[2 * bc + 2], 30), 1);
    // A value below 120 shows that the bit 0x80 is gone and a direction code has taken its place.
    EXPECT_LT(blocks[2 * bc + 2], 120);
}

TEST(Roughness, MeanDifferenceToDefinedNeighbours) {
    const std::vector<std::uint8_t> map = {
        10, 10, 10,   //
        10, 20, 127,  //
        0x80, 115, 10,
    };
    std::vector<std::uint8_t> out(9, 99);
    // The centre has eight neighbours, but 127 and 0x80 drop out of both the sum and the count.
    // That leaves 75 / 6, which integer division makes 12.
    Roughness(ConstByteMap(map.data(), 3, 3), ByteMap(out.data(), 3, 3));
    // Centre 20: neighbours 10 x 5 (difference 10) and 115 (difference 120 - 95 = 25).
    EXPECT_EQ(out[4], (5 * 10 + 25) / 6);
    EXPECT_EQ(out[5], 0);  // no direction of its own
    EXPECT_EQ(out[6], 0);
}

TEST(VectorDirection, FullCircleIn240Steps) {
    struct Case {
        int dx, dy, expected;
    };
    // Here a full turn has 240 steps, so (0, 5) at 90 degrees gives 60 and (7, -7) at 315 degrees
    // gives 210. The vector (300, -1) lies just under a full turn, about 239.9 steps, and has to
    // wrap to 0 instead of giving 240. The zero vector gives 0 as well.
    const Case cases[] = {{5, 0, 0},     {0, 5, 60},     {-5, 0, 120},   {0, -5, 180},  {7, 7, 30},
                          {-7, 7, 90},   {-7, -7, 150},  {7, -7, 210},   {1000, 0, 0}, {0, 0, 0},
                          {300, -1, 0}};
    for (const Case &c : cases) EXPECT_EQ(VectorDirection(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

}  // namespace
}  // namespace tavrin
