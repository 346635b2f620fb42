// The 256-bit forms of the extraction stages against their baseline forms, on random maps of
// awkward sizes: every output byte must agree. Without wide vectors on this machine (or with
// TAVRIN_NO_WIDE_VECTORS set) only the baseline runs and the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "ExtractTestUtil.h"
#include "common/BoxMean.h"
#include "common/WideVectors.h"
#include "extract/BuildForegroundMask.h"
#include "extract/EstimatePixelOrientation.h"
#include "extract/MajorityFill.h"
#include "extract/NormaliseContrast.h"
#include "extract/SmoothAlongRidges.h"

namespace tavrin {
namespace {

using test::Image;

// GTEST_SKIP returns from the function it is expanded in, so this has to stand in the test body
// itself; inside a helper it would leave only the helper and the comparison would still run. The
// caller supplies the closing semicolon.
#define REQUIRE_WIDE()                                                                   \
    if (!WideVectorsAvailable()) GTEST_SKIP() << "no 256-bit vectors here (or switched off)"

struct Size {
    int w, h;
};
// A 256-bit vector holds 32 bytes. Widths 1 to 17 are narrower than one vector, 33 is one vector
// and a single byte over, and 130 is four vectors and two bytes over, so the handling of leftover
// columns is exercised as well as the full groups.
const Size kSizes[] = {{1, 1}, {2, 9}, {5, 3}, {16, 16}, {17, 33}, {33, 18}, {61, 57}, {130, 97}};

// Grey patches with noise (flat areas, edges and texture), or pure noise.
Image RandomGrey(int w, int h, std::mt19937 &rng, bool noise) {
    Image img(w, h);
    std::uniform_int_distribution<int> any(0, 255), small(0, 40);
    // Patches are 7 columns by 5 rows with base greys 0, 90 and 180. With noise up to 40 the
    // largest value is 220, so the narrowing cast never wraps. For example x = 14, y = 5 gives (2
    // + 1) % 3 = 0, the darkest patch.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = static_cast<std::uint8_t>(noise ? any(rng) : ((x / 7 + y / 5) % 3) * 90 + small(rng));
    return img;
}

// One grey value with a textured blob and lone specks: windows that are flat, and windows
// that are flat but for one pixel at their edge.
Image FlatWithSpecks(int w, int h, std::mt19937 &rng) {
    Image img(w, h, 200);
    // The distributions include both ends and need lower <= upper, hence w - 1 held at 0 or more;
    // a one-pixel map draws only column 0 and row 0.
    std::uniform_int_distribution<int> any(0, 255), column(0, std::max(0, w - 1)), row(0, std::max(0, h - 1));
    for (int y = h / 3; y < h / 2; ++y)
        for (int x = w / 4; x < w / 2; ++x) img.at(x, y) = static_cast<std::uint8_t>(any(rng));
    // One speck plus one per 400 pixels: 16 x 16 gets 1, 130 x 97 gets 12610 / 400 + 1 = 32. The
    // order in which the column and the row are drawn is left to the compiler, which does no harm
    // because both forms are given the same finished image.
    for (int i = 0; i < (w * h) / 400 + 1; ++i) img.at(column(rng), row(rng)) = static_cast<std::uint8_t>(any(rng));
    return img;
}

TEST(WideForms, PixelOrientationMatchesTheBaseline) {
    REQUIRE_WIDE();
    // One fixed seed feeds all the cases in turn, so a failure repeats from run to run. Adding,
    // dropping or reordering a case changes the random data of those after it.
    std::mt19937 rng(5);
    for (const Size s : kSizes)
        for (int radius : {0, 1, 6, 12, 40})
            for (int variant = 0; variant < 4; ++variant) {
                // Variants 0 and 1 use patches, 2 pure noise and 3 the flat image. Variant 1
                // differs from 0 in passing an empty mask map further down.
                const Image grey = variant == 3 ? FlatWithSpecks(s.w, s.h, rng) : RandomGrey(s.w, s.h, rng, variant == 2);
                Image mask(s.w, s.h), codes(s.w, s.h);
                std::uniform_int_distribution<int> die(0, 5);
                // About one pixel in six is masked, with a value from 1 to 6 and not just 1, so a
                // form that compares with one particular value instead of testing for non-zero
                // would show up.
                for (std::uint8_t &m : mask.pixels) m = die(rng) == 0 ? static_cast<std::uint8_t>(1 + die(rng)) : 0;
                for (std::uint8_t &c : codes.pixels) c = die(rng) == 0 ? 0x80 : 0;  // earlier marks stay
                // Both maps are passed writable, so each form works on its own copies. The grey
                // bytes are compared along with the codes afterwards.
                Image a = grey, b = grey, codesA = codes, codesB = codes;
                const ConstByteMap useMask = variant == 1 ? ConstByteMap() : mask.view();
                EstimatePixelOrientationBaseline(a.map(), codesA.map(), radius, useMask);
                EstimatePixelOrientationWide(b.map(), codesB.map(), radius, useMask);
                ASSERT_EQ(a.pixels, b.pixels) << s.w << "x" << s.h << " r " << radius << " variant " << variant;
                ASSERT_EQ(codesA.pixels, codesB.pixels) << s.w << "x" << s.h << " r " << radius << " variant " << variant;
            }
}

// Direction maps of 2 x 2 and 8 x 8 cells with codes of every kind: each kernel, 127 (mean),
// masked codes and the unused 120..126, in runs (so groups hold one kernel) and at random.
TEST(WideForms, RidgeSmoothingMatchesTheBaseline) {
    REQUIRE_WIDE();
    std::mt19937 rng(8);
    const Size sizes[] = {{13, 13}, {29, 31}, {40, 40}, {77, 64}, {200, 150}};
    for (const Size s : sizes)
        for (int cellSize : {2, 8, 3})
            for (int variant = 0; variant < 4; ++variant) {
                // The cell counts in the map below are rounded up so that a partly filled cell
                // still has a code: 13 columns in cells of 8 give (13 + 7) / 8 = 2.
                const Image grey = variant == 3 ? FlatWithSpecks(s.w, s.h, rng) : RandomGrey(s.w, s.h, rng, variant == 2);
                // A map one cell short on the right, so that the last columns read its last cell.
                Image codes((s.w + cellSize - 1) / cellSize - (variant == 1 ? 1 : 0), (s.h + cellSize - 1) / cellSize);
                if (codes.width < 1) codes = Image(1, codes.height);
                std::uniform_int_distribution<int> any(0, 255), kind(0, 9);
                for (int y = 0; y < codes.height; ++y)
                    for (int x = 0; x < codes.width; ++x) {
                        const int k = kind(rng);
                        // Of ten draws, one gives 127, one any byte, four the run pattern and four
                        // a random code from 0 to 120. The pattern changes every three columns: in
                        // row 2, columns 3 to 5 all get 14 + 1 = 15, unless another draw breaks
                        // the run.
                        codes.at(x, y) = static_cast<std::uint8_t>(k == 0 ? 127 : k == 1 ? any(rng) : k < 6 ? (y * 7 + x / 3) % 120 : any(rng) % 121);
                    }
                Image a = grey, b = grey;
                SmoothAlongRidges(a.map(), codes.view(), cellSize, VectorForm::kBaseline);
                SmoothAlongRidges(b.map(), codes.view(), cellSize, VectorForm::kWide);
                ASSERT_EQ(a.pixels, b.pixels) << s.w << "x" << s.h << " cells " << cellSize << " variant " << variant;
            }
}

TEST(WideForms, BoxMeanMatchesTheBaseline) {
    REQUIRE_WIDE();
    std::mt19937 rng(3);
    const Size sizes[] = {{1, 1}, {3, 40}, {17, 5}, {26, 26}, {61, 43}, {130, 97}, {333, 20}};
    for (const Size s : sizes)
        for (int radius : {1, 2, 5, 12, 30})
            for (bool noise : {false, true}) {
                const Image grey = RandomGrey(s.w, s.h, rng, noise);
                // The third image is both source and destination of a wide run. It must still
                // equal the baseline result written to a separate map, which fails if the filter
                // reads back pixels it has already replaced.
                Image a(s.w, s.h), b(s.w, s.h), inPlace = grey;
                BoxMean(grey.view(), a.map(), radius, VectorForm::kBaseline);
                BoxMean(grey.view(), b.map(), radius, VectorForm::kWide);
                BoxMean(ConstByteMap(inPlace.view()), inPlace.map(), radius, VectorForm::kWide);
                ASSERT_EQ(a.pixels, b.pixels) << s.w << "x" << s.h << " r " << radius;
                ASSERT_EQ(a.pixels, inPlace.pixels) << s.w << "x" << s.h << " r " << radius;
            }
}

// Masks of fingerprint (0) blobs on background (1), some rows without any fingerprint pixel,
// specks of other values; or noise of every density.
Image RandomMask(int w, int h, std::mt19937 &rng, int variant) {
    Image mask(w, h, 1);
    std::uniform_int_distribution<int> die(0, 9), column(0, std::max(0, w - 1)), row(0, std::max(0, h - 1));
    if (variant == 0) {
        // Each pixel is background with a chance of four in ten, as the comparison yields 1 or 0.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mask.at(x, y) = die(rng) < 4;
        return mask;
    }
    for (int blob = 0; blob < 3; ++blob) {
        // Each blob is a box of up to 2 * rx by 2 * ry pixels clipped to the map, with about one
        // pixel in ten left as background. At 61 x 57, rx is 13 and ry is 10.
        const int cx = column(rng), cy = row(rng), rx = 1 + w / 5, ry = 1 + h / 6;
        for (int y = std::max(0, cy - ry); y < std::min(h, cy + ry); ++y)
            for (int x = std::max(0, cx - rx); x < std::min(w, cx + rx); ++x)
                if (die(rng) != 0) mask.at(x, y) = 0;
    }
    // Half of these specks are 2, a value that is neither fingerprint nor plain background; the
    // others are 0.
    if (variant == 2)
        for (int i = 0; i < (w * h) / 50 + 1; ++i) mask.at(column(rng), row(rng)) = static_cast<std::uint8_t>(die(rng) < 5 ? 2 : 0);
    return mask;
}

TEST(WideForms, MajorityFillMatchesTheBaseline) {
    REQUIRE_WIDE();
    std::mt19937 rng(11);
    // The largest radii reach past the borders of every map here, so windows clipped on all sides
    // are compared too.
    for (const Size s : kSizes)
        for (int radius : {0, 1, 2, 5, 12, 40, 100})
            for (int variant = 0; variant < 3; ++variant) {
                const Image mask = RandomMask(s.w, s.h, rng, variant);
                Image a = mask, b = mask;
                MajorityFill(a.map(), radius, VectorForm::kBaseline);
                MajorityFill(b.map(), radius, VectorForm::kWide);
                ASSERT_EQ(a.pixels, b.pixels) << s.w << "x" << s.h << " r " << radius << " variant " << variant;
            }
}

TEST(WideForms, ForegroundMaskAndNormalisationMatchTheBaseline) {
    REQUIRE_WIDE();
    std::mt19937 rng(13);
    for (const Size s : kSizes)
        for (int variant = 0; variant < 3; ++variant) {
            const Image grey = variant == 2 ? FlatWithSpecks(s.w, s.h, rng) : RandomGrey(s.w, s.h, rng, variant == 1);
            Image maskA(s.w, s.h), maskB(s.w, s.h), meanA(s.w, s.h), meanB(s.w, s.h);
            BuildForegroundMask(grey.view(), maskA.map(), meanA.map(), nullptr, VectorForm::kBaseline);
            BuildForegroundMask(grey.view(), maskB.map(), meanB.map(), nullptr, VectorForm::kWide);
            ASSERT_EQ(maskA.pixels, maskB.pixels) << s.w << "x" << s.h << " variant " << variant;
            ASSERT_EQ(meanA.pixels, meanB.pixels) << s.w << "x" << s.h << " variant " << variant;

            // Both forms of the second stage get this same mask and the same mean map, so a
            // difference found below belongs to NormaliseContrast alone and not to the stage
            // before it.
            const Image mask = RandomMask(s.w, s.h, rng, variant);
            Image a(s.w, s.h), b(s.w, s.h);
            NormaliseContrast(a.map(), grey.view(), mask.view(), meanA.view(), nullptr, VectorForm::kBaseline);
            NormaliseContrast(b.map(), grey.view(), mask.view(), meanA.view(), nullptr, VectorForm::kWide);
            ASSERT_EQ(a.pixels, b.pixels) << s.w << "x" << s.h << " variant " << variant;
        }
}

}  // namespace
}  // namespace tavrin
