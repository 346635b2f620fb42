#include "minutiae/DetectMinutiae.h"

#include <gtest/gtest.h>

#include <random>

#include "MinutiaeTestUtil.h"
#include "extract/ExtractorState.h"
#include "minutiae/FindReferencePoint.h"
#include "minutiae/ThinRidges.h"
#include "template/EncodeTemplate.h"

namespace tavrin {
namespace {

using test::Canvas;

bool OnlySkeletonCodes(const Canvas &c) {
    for (std::uint8_t v : c.pixels)
        if (v != 0 && v != 1 && v != 3 && v != 5 && v != 9) return false;
    return true;
}

// Horizontal ridges every 8 rows across a 160 x 160 padded frame (20 x 20 blocks).
Canvas Ridges() {
    Canvas c(160, 160);
    for (int y = 12; y < 150; y += 8) c.Line(10, y, 1, 0, 140);
    return c;
}

TEST(DetectMinutiae, CleansSpursGapsAndBridgesOfARidgePattern) {
    Canvas c = Ridges();
    const Canvas clean = [] {
        Canvas k = Ridges();
        DetectMinutiae(k.map(), 20, 20);
        return k;
    }();
    // Clean parallel ridges keep exactly their two endings each.
    EXPECT_EQ(clean.Count(kSkelEnding), 2 * 18);
    EXPECT_EQ(clean.Count(kSkelBifurcation), 0);

    for (int x = 60; x < 64; ++x) c.at(x, 44) = 0;  // a gap of 4 in one ridge
    c.Line(100, 77, 0, 1, 3);                        // a spur of 3 pixels hanging from row 76
    c.Line(120, 93, 0, 1, 7);                        // a bridge between rows 92 and 100
    DetectMinutiae(c.map(), 20, 20);
    EXPECT_TRUE(OnlySkeletonCodes(c));
    for (int x = 60; x < 64; ++x) EXPECT_EQ(c.at(x, 44), kSkelRidge) << x;
    for (int y = 77; y <= 79; ++y) EXPECT_EQ(c.at(100, y), 0) << y;
    for (int y = 93; y <= 99; ++y) EXPECT_EQ(c.at(120, y), 0) << y;
    EXPECT_EQ(c.pixels, clean.pixels);
}

// Every stage must stay inside its maps whatever the skeleton: random binary maps, a map that
// is all ridge, an empty one, and the frame filled with ridge too.
TEST(MinutiaeStages, AnyBinaryMapIsSafe) {
    const ExtractionGeometry g = MakeExtractionGeometry(120, 104);
    std::mt19937 rng(7);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        Canvas c(g.paddedWidth, g.paddedHeight, 200);
        const int kind = round % 4;
        std::bernoulli_distribution ridge(round < 4 ? 0.5 : 0.3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inner = x >= 8 && y >= 8 && x < c.width - 8 && y < c.height - 8;
                if (kind == 0) c.at(x, y) = inner ? 0 : 200;           // all ridge
                else if (kind == 1) c.at(x, y) = 200;                  // empty
                else if (kind == 2) c.at(x, y) = ridge(rng) ? 0 : 200; // noise, frame included
                else c.at(x, y) = inner && ridge(rng) ? 0 : 200;
            }
        ThinRidges(c.map());
        DetectMinutiae(c.map(), g.blockColumns, g.blockRows);
        EXPECT_TRUE(OnlySkeletonCodes(c));

        Canvas blocks(g.blockColumns, g.blockRows);
        for (std::uint8_t &b : blocks.pixels) b = static_cast<std::uint8_t>(rng() % 9);
        Canvas mask(g.halfWidth(), g.halfHeight(), 0), reliability(g.halfWidth(), g.halfHeight(), 0);
        const ReferencePoint ref = FindReferencePoint(g, c.cmap(), mask.cmap(), blocks.cmap(), SingularPoints{});
        EXPECT_EQ(ref.result, 0);
        EXPECT_TRUE(ref.column >= -g.padLeft && ref.column < g.paddedWidth && ref.row >= -g.padTop && ref.row < g.paddedHeight);

        const std::vector<std::uint8_t> before = c.pixels;
        std::vector<std::uint8_t> buffer(400);
        EncoderInput in;
        in.geometry = g;
        in.blockDirection = blocks.cmap();
        in.reliabilityMap = reliability.cmap();
        in.refX = ref.column;
        in.refY = ref.row;
        const int n = EncodeTemplate(in, c.map(), buffer.data());
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 80);
        EXPECT_EQ(c.pixels, before);
    }
}

}  // namespace
}  // namespace tavrin
