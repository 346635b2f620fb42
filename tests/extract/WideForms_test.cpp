// The 256-bit forms of the extraction stages against their baseline forms, on random maps of
// awkward sizes: every output byte must agree. Without wide vectors on this machine (or with
// TAVRIN_NO_WIDE_VECTORS set) only the baseline runs and the tests skip.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ExtractTestUtil.h"
#include "common/WideVectors.h"
#include "extract/EstimatePixelOrientation.h"

namespace tavrin {
namespace {

using test::Image;

#define REQUIRE_WIDE()                                                                   \
    if (!WideVectorsAvailable()) GTEST_SKIP() << "no 256-bit vectors here (or switched off)"

struct Size {
    int w, h;
};
const Size kSizes[] = {{1, 1}, {2, 9}, {5, 3}, {16, 16}, {17, 33}, {33, 18}, {61, 57}, {130, 97}};

// Grey patches with noise (flat areas, edges and texture), or pure noise.
Image RandomGrey(int w, int h, std::mt19937 &rng, bool noise) {
    Image img(w, h);
    std::uniform_int_distribution<int> any(0, 255), small(0, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = static_cast<std::uint8_t>(noise ? any(rng) : ((x / 7 + y / 5) % 3) * 90 + small(rng));
    return img;
}

TEST(WideForms, PixelOrientationMatchesTheBaseline) {
    REQUIRE_WIDE();
    std::mt19937 rng(5);
    for (const Size s : kSizes)
        for (int radius : {0, 1, 6, 12, 40})
            for (int variant = 0; variant < 3; ++variant) {
                const Image grey = RandomGrey(s.w, s.h, rng, variant == 2);
                Image mask(s.w, s.h), codes(s.w, s.h);
                std::uniform_int_distribution<int> die(0, 5);
                for (std::uint8_t &m : mask.pixels) m = die(rng) == 0 ? static_cast<std::uint8_t>(1 + die(rng)) : 0;
                for (std::uint8_t &c : codes.pixels) c = die(rng) == 0 ? 0x80 : 0;  // earlier marks stay
                Image a = grey, b = grey, codesA = codes, codesB = codes;
                const ConstByteMap useMask = variant == 1 ? ConstByteMap() : mask.view();
                EstimatePixelOrientationBaseline(a.map(), codesA.map(), radius, useMask);
                EstimatePixelOrientationWide(b.map(), codesB.map(), radius, useMask);
                ASSERT_EQ(a.pixels, b.pixels) << s.w << "x" << s.h << " r " << radius << " variant " << variant;
                ASSERT_EQ(codesA.pixels, codesB.pixels) << s.w << "x" << s.h << " r " << radius << " variant " << variant;
            }
}

}  // namespace
}  // namespace tavrin
