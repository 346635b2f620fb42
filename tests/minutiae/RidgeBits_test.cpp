// The thinning and clean-up on bit planes against the byte passes, which handle maps of any
// values: every byte of the result and the iteration count must agree.
#include "minutiae/RidgeBits.h"

#include <gtest/gtest.h>

#include <random>

#include "MinutiaeTestUtil.h"
#include "common/WideVectors.h"
#include "minutiae/CleanSkeleton.h"
#include "minutiae/ThinRidges.h"
#include "minutiae/ThinSkeleton.h"

namespace tavrin {
namespace {

using test::Canvas;

// Ridge maps of 0 and 200 (or above): blobs of every size, fine noise, and a frame that is
// sometimes ridge too.
Canvas RandomRidges(int w, int h, std::mt19937 &rng, int variant) {
    Canvas c(w, h, 200);
    std::uniform_int_distribution<int> column(0, w - 1), row(0, h - 1), side(1, variant == 2 ? 40 : 9);
    std::uniform_int_distribution<int> valley(200, 255);
    std::bernoulli_distribution coin(variant == 1 ? 0.55 : 0.1);
    if (variant == 1) {
        for (std::uint8_t &p : c.pixels) p = coin(rng) ? 0 : static_cast<std::uint8_t>(valley(rng));
        return c;
    }
    for (int k = 0; k < w * h / (variant == 2 ? 300 : 40) + 1; ++k) {
        const int x0 = column(rng), y0 = row(rng), bw = side(rng), bh = side(rng);
        for (int y = y0; y < std::min(h, y0 + bh); ++y)
            for (int x = x0; x < std::min(w, x0 + bw); ++x) c.at(x, y) = 0;
    }
    if (variant == 3)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x < 8 || y < 8 || x >= w - 8 || y >= h - 8) && coin(rng)) c.at(x, y) = 0;
    return c;
}

TEST(RidgeBits, ThinningAndCleanUpMatchTheBytePasses) {
    struct Size {
        int w, h;
    };
    // Widths about the 64-column words, and the smallest maps that are thinned at all.
    const Size sizes[] = {{17, 17}, {16, 30}, {30, 16}, {24, 40}, {63, 21}, {64, 64}, {65, 33}, {72, 19}, {127, 50}, {130, 97}, {200, 131}};
    std::mt19937 rng(11);
    for (const Size s : sizes)
        for (int variant = 0; variant < 4; ++variant) {
            SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " variant " << variant);
            const Canvas input = RandomRidges(s.w, s.h, rng, variant);
            for (VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
                Canvas bits = input, bytes = input;
                const int iterations = ThinSkeleton(bits.map());
                ASSERT_EQ(iterations, ThinSkeletonBytes(bytes.map(), form));
                ASSERT_EQ(bits.pixels, bytes.pixels);

                Canvas thinned = input, reference = input;
                ThinRidges(thinned.map());
                ThinSkeletonBytes(reference.map(), form);
                CleanSkeleton(reference.map(), WorkingArea(reference.map()));
                ASSERT_EQ(thinned.pixels, reference.pixels);
            }
        }
}

// More iterations than the byte passes have marks for (they fold them back after 99).
TEST(RidgeBits, SolidAreaNeedingMoreThanNinetyNineIterations) {
    Canvas bits(250, 240, 200);
    bits.Fill(10, 12, 239, 229, 0);
    Canvas bytes = bits;
    const int iterations = ThinSkeleton(bits.map());
    EXPECT_GT(iterations, 99);
    EXPECT_EQ(iterations, ThinSkeletonBytes(bytes.map(), PreferredVectorForm()));
    EXPECT_EQ(bits.pixels, bytes.pixels);
}

TEST(RidgeBits, OtherValuesAreLeftToTheBytePasses) {
    Canvas c(40, 40, 200);
    c.Fill(10, 10, 30, 14, 0);
    EXPECT_TRUE(RidgeBits(c.cmap()).Valid());
    c.at(20, 20) = 255;
    EXPECT_TRUE(RidgeBits(c.cmap()).Valid());
    // A pixel of 3 is neither ridge nor valley for the first three iterations, then a ridge.
    for (std::uint8_t stray : {1, 3, 199}) {
        SCOPED_TRACE(static_cast<int>(stray));
        Canvas odd = c;
        odd.Fill(12, 12, 13, 12, stray);
        EXPECT_FALSE(RidgeBits(odd.cmap()).Valid());
        Canvas bytes = odd;
        EXPECT_EQ(ThinSkeleton(odd.map()), ThinSkeletonBytes(bytes.map(), PreferredVectorForm()));
        EXPECT_EQ(odd.pixels, bytes.pixels);
    }
}

}  // namespace
}  // namespace tavrin
