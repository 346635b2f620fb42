/*
 * Checks the image preparation stages one by one and then chained: window means, row spans, the
 * majority vote, the foreground mask, contrast normalisation, padding and subsampling. Most
 * expected images come from slow loops that apply a stage's definition pixel by pixel; the rest
 * are hand-worked values. Masks hold 0 for fingerprint and 1 for background throughout. Inputs are
 * drawn from fixed seeds, and output buffers are often prefilled with a value the stage cannot
 * produce, so an unwritten or wrongly written pixel shows. The geometry tests at the end fix the
 * frame sizes and offsets that the padding and half-resolution tests rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ExtractTestUtil.h"
#include "common/BoxMean.h"
#include "common/RowSums.h"
#include "extract/BuildForegroundMask.h"
#include "extract/ExtractorState.h"
#include "extract/MajorityFill.h"
#include "extract/NormaliseContrast.h"
#include "extract/PadImage.h"
#include "extract/PrepareImage.h"
#include "extract/SubsampleByTwo.h"

namespace tavrin {
namespace {

using test::Image;

// Both bounds are inclusive and must lie within 0..255, because each draw is cast to a byte. A
// seed repeats its image within one standard library, but the distribution's output may differ
// between libraries, so expectations should be computed from the image and not written down as
// pixel values.
Image RandomImage(int w, int h, unsigned seed, int lo = 0, int hi = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    Image img(w, h);
    for (auto &p : img.pixels) p = static_cast<std::uint8_t>(d(rng));
    return img;
}

// Window mean by its definition: clipped window, truncated mean.
Image NaiveBoxMean(const Image &in, int r) {
    Image out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // The divisor n counts the pixels actually visited, so it shrinks at the borders: with
            // r = 1 the corner of a large image averages 4 pixels, not 9. The window holds its own
            // centre, which keeps n at 1 or more.
            long sum = 0, n = 0;
            for (int yy = std::max(0, y - r); yy <= std::min(in.height - 1, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(in.width - 1, x + r); ++xx, ++n) sum += in.at(xx, yy);
            out.at(x, y) = static_cast<std::uint8_t>(sum / n);
        }
    return out;
}

TEST(BoxMean, MatchesTheClippedWindowMeanForEverySizeAndRadius) {
    // The cases include a radius of 0, which must return the image itself, single rows and
    // columns, and 6 x 6 with radius 8, where every window is the whole image.
    struct Case {
        int w, h, r;
    } cases[] = {{1, 1, 1}, {1, 9, 2}, {9, 1, 5}, {7, 5, 0}, {13, 11, 1}, {31, 17, 5}, {40, 40, 12}, {6, 6, 8}, {300, 7, 3}};
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r=" << c.r);
        const Image in = RandomImage(c.w, c.h, seed++);
        Image out(c.w, c.h);
        BoxMean(in.view(), out.map(), c.r);
        EXPECT_EQ(out.pixels, NaiveBoxMean(in, c.r).pixels);
        // The one-buffer overload must give the same bytes as the two-buffer call, which fails if
        // a pixel is overwritten while a later window still needs its old value.
        Image inPlace = in;
        BoxMean(inPlace.map(), c.r);
        EXPECT_EQ(inPlace.pixels, out.pixels);
    }
}

// Runs of fingerprint (0) pixels on background (1): blobs, so that many rows hold none.
Image BlobMask(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> column(0, w - 1), row(0, h - 1), die(0, 9);
    Image mask(w, h, 1);
    for (int blob = 0; blob < 2; ++blob) {
        // The extents are half open, so an unclipped blob is 2 * rx wide: for w = 61, rx is 12 and
        // the blob covers 24 columns. The minimum of 2 keeps blobs visible in tiny images.
        const int cx = column(rng), cy = row(rng), rx = 2 + w / 6, ry = 2 + h / 8;
        // The comparison stores 1 for about one draw in ten, which leaves background holes inside
        // the blob. Where the two blobs overlap, the second overwrites the first.
        for (int y = std::max(0, cy - ry); y < std::min(h, cy + ry); ++y)
            for (int x = std::max(0, cx - rx); x < std::min(w, cx + rx); ++x) mask.at(x, y) = die(rng) == 0;
    }
    return mask;
}

TEST(FindSpans, FirstToLastMatchingPixelOfEveryRow) {
    // Rows of 15 to 200 pixels with the matches at and around the boundaries of the blocks of
    // sixteen and 64 pixels.
    struct Case {
        int w, first, last;  // last < 0: no match
    } cases[] = {{15, 3, 3},    {16, 0, 15},    {17, 16, 16},  {33, 15, 16},   {33, 1, 31},    {40, 0, -1},
                 {40, 39, 39},  {32, 31, 31},   {64, 63, 63},  {65, 64, 64},   {130, 0, -1},   {130, 63, 64},
                 {130, 2, 127}, {200, 128, 191}, {200, 70, 70}, {129, 65, 128}, {200, 199, 199}};
    for (const Case &c : cases) {
        Image row(c.w, 1, 7);
        // Only the two end pixels are set, so for {16, 0, 15} the span has to bridge fourteen
        // pixels that do not match.
        if (c.last >= 0) row.at(c.first, 0) = row.at(c.last, 0) = 0;
        ColumnSpan equal, other;
        // The row holds just the values 0 and 7, so "equal to 0" and "not equal to 7" describe the
        // same pixels and both searches must return the same span.
        FindSpans(row.view(), 0, true, &equal);
        FindSpans(row.view(), 7, false, &other);
        // The end is one past the last match: 15 and 16 give the span 15..17 with 17 excluded.
        const ColumnSpan expected = c.last < 0 ? ColumnSpan{} : ColumnSpan{c.first, c.last + 1};
        for (const ColumnSpan &found : {equal, other}) {
            // For a row without a match only emptiness is compared; which begin and end an empty
            // span carries is left open.
            EXPECT_EQ(found.empty(), expected.empty()) << c.w << " " << c.first;
            if (!expected.empty()) {
                EXPECT_EQ(found.begin, expected.begin) << c.w << " " << c.first;
                EXPECT_EQ(found.end, expected.end) << c.w << " " << c.first;
            }
        }
    }
}

// Only the span pixels are written, with the means of the whole image, and nothing outside
// the windows of the spans is read: the source is scrambled there.
TEST(BoxMean, OfSpansWritesTheSpanPixelsAndReadsOnlyTheirWindows) {
    struct Case {
        int w, h, r;
    } cases[] = {{1, 1, 1}, {3, 40, 1}, {17, 5, 2}, {61, 43, 5}, {130, 97, 5}, {130, 97, 7}, {77, 50, 12}, {40, 30, 30}};
    unsigned seed = 21;
    for (const Case &c : cases)
        for (VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r=" << c.r << " wide " << (form == VectorForm::kWide));
            const Image in = RandomImage(c.w, c.h, seed++);
            const Image mask = BlobMask(c.w, c.h, seed++);
            // One span per image row, indexed by y.
            std::vector<ColumnSpan> spans(static_cast<std::size_t>(c.h));
            FindSpans(mask.view(), 0, true, spans.data());
            if (c.h > 2) spans[1] = {-5, c.w + 9};  // clipped to the row
            Image full(c.w, c.h);
            // The reference means come from the unscrambled image and the same vector form.
            BoxMean(in.view(), full.map(), c.r, form);

            Image scrambled = in;
            std::mt19937 rng(seed++);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    // A source pixel counts as read if a row within r of it has a span whose
                    // windows reach its column.
                    bool read = false;
                    for (int yy = std::max(0, y - c.r); yy <= std::min(c.h - 1, y + c.r) && !read; ++yy) {
                        const ColumnSpan s = spans[static_cast<std::size_t>(yy)];
                        // The last span pixel is end - 1 and its window reaches end - 1 + r, hence
                        // the strict comparison: a span 10..12 with r = 5 reads columns 5 to 16.
                        // Without the test for begin < end, an empty span would still claim 2r
                        // columns.
                        read = s.begin - c.r <= x && x < s.end + c.r && s.begin < s.end;
                    }
                    if (!read) scrambled.at(x, y) = static_cast<std::uint8_t>(rng());
                }
            // The 3 marks pixels outside the spans, which must come back unchanged.
            Image out(c.w, c.h, 3);
            BoxMeanOfSpans(scrambled.view(), out.map(), c.r, spans.data(), form);
            for (int y = 0; y < c.h; ++y) {
                const ColumnSpan s = spans[static_cast<std::size_t>(y)];
                for (int x = 0; x < c.w; ++x)
                    ASSERT_EQ(out.at(x, y), x >= s.begin && x < s.end ? full.at(x, y) : 3) << x << "," << y;
            }
        }
}

TEST(MajorityFill, CountsFingerprintPixelsAgainstTheFullWindowMajority) {
    Image mask = RandomImage(60, 45, 7, 0, 1);
    // Mostly fingerprint in the middle so that both outcomes occur.
    for (int y = 10; y < 35; ++y)
        for (int x = 15; x < 45; ++x) mask.at(x, y) = (x * y) % 7 == 0;
    // The votes are counted on the untouched mask while the results go to a copy. The stage works
    // in place, so it must also vote on the original values and not on pixels it has already
    // turned.
    Image expected = mask;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            int zeros = 0;
            for (int yy = std::max(0, y - 12); yy <= std::min(mask.height - 1, y + 12); ++yy)
                for (int xx = std::max(0, x - 12); xx <= std::min(mask.width - 1, x + 12); ++xx) zeros += mask.at(xx, yy) == 0;
            // The full window has 25 x 25 = 625 pixels and 313 is its smallest majority. The
            // threshold is not scaled for clipped windows: in the middle of the top row 313 of
            // only 325 pixels must be fingerprint. The vote never turns background into
            // fingerprint.
            if (zeros < 313) expected.at(x, y) = 1;
        }
    MajorityFill(mask.map(), 12);
    EXPECT_EQ(mask.pixels, expected.pixels);
    EXPECT_EQ(mask.at(0, 0), 1);                    // a corner window holds at most 169 pixels
    EXPECT_EQ(mask.at(30, 22), expected.at(30, 22));
}

// The vote by its definition on sparse masks with values other than 0 and 1 (they count as
// background and turn to 1 where the count is short), in both forms.
TEST(MajorityFill, SparseMasksOfEverySizeMatchTheWindowVote) {
    struct Case {
        int w, h, r;
    } cases[] = {{1, 1, 0}, {9, 1, 1}, {20, 13, 2}, {61, 43, 5}, {80, 70, 12}, {33, 90, 12}, {50, 40, 30}};
    unsigned seed = 40;
    for (const Case &c : cases)
        for (VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r=" << c.r << " wide " << (form == VectorForm::kWide));
            Image mask = BlobMask(c.w, c.h, seed++);
            // Where enough zeros surround them, these odd values must survive unchanged, so the
            // stage may not rewrite the mask as plain 0 and 1. In the 1 x 1 case the 5 replaces
            // the 2.
            mask.at(c.w / 2, c.h / 2) = 2;
            mask.at(c.w - 1, 0) = 5;
            // For r = 12 this is 625 / 2 + 1 = 313; for r = 0 it is 1, so a lone fingerprint pixel
            // keeps itself. For 50 x 40 with r = 30 it is 1861, while two blobs hold at most 560
            // pixels, so the whole mask must become 1.
            const long need = (2L * c.r + 1) * (2L * c.r + 1) / 2 + 1;
            Image expected = mask;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    long zeros = 0;
                    for (int yy = std::max(0, y - c.r); yy <= std::min(c.h - 1, y + c.r); ++yy)
                        for (int xx = std::max(0, x - c.r); xx <= std::min(c.w - 1, x + c.r); ++xx) zeros += mask.at(xx, yy) == 0;
                    if (zeros < need) expected.at(x, y) = 1;
                }
            MajorityFill(mask.map(), c.r, form);
            ASSERT_EQ(mask.pixels, expected.pixels);
        }
}

TEST(BuildForegroundMask, UniformImageIsAllBackgroundAndCornersAlwaysAre) {
    Image grey(64, 48, 128);
    // The mask starts as all fingerprint, so each 1 found afterwards was written by the call.
    Image mask(64, 48, 0);
    BuildForegroundMask(grey.view(), mask.map());
    EXPECT_TRUE(std::all_of(mask.pixels.begin(), mask.pixels.end(), [](std::uint8_t v) { return v == 1; }));

    // Strong texture everywhere: the interior is fingerprint, the corners still background.
    const Image ridges = test::StraightRidges(80, 80, 30, 8, 10.0);
    Image m(80, 80, 0);
    BuildForegroundMask(ridges.view(), m.map());
    EXPECT_EQ(m.at(40, 40), 0);
    for (auto [x, y] : {std::pair{0, 0}, {79, 0}, {0, 79}, {79, 79}}) EXPECT_EQ(m.at(x, y), 1) << x << "," << y;
}

TEST(NormaliseContrast, StaysWithinRangeAndHandlesFlatAndMaskedPixels) {
    const Image in = RandomImage(50, 40, 3);
    Image mask(50, 40, 0);
    for (int x = 0; x < 50; ++x) mask.at(x, 0) = 1;  // a masked row
    Image out(50, 40);
    NormaliseContrast(out.map(), in.view(), mask.view());
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            // The limits hold for masked pixels too, since background is written as 248, the upper
            // limit.
            ASSERT_GE(out.at(x, y), 8);
            ASSERT_LE(out.at(x, y), 248);
            if (y == 0) {
                ASSERT_EQ(out.at(x, y), 248);
            }
        }

    // Zero local spread: 8 unless more than 10 above the local mean (never, when flat).
    Image flat(20, 20, 90), flatMask(20, 20, 0), flatOut(20, 20);
    NormaliseContrast(flatOut.map(), flat.view(), flatMask.view());
    EXPECT_TRUE(std::all_of(flatOut.pixels.begin(), flatOut.pixels.end(), [](std::uint8_t v) { return v == 8; }));
}

// The normalisation by its definition: every pixel's 11 x 11 mean and mean absolute
// deviation, (v - m) * 120 / s + 128 clamped to 8..248 (8 or 248 without spread), 248 on the
// background. The masks hold fingerprint blobs, so that most rows are partly background.
TEST(NormaliseContrast, SparseMasksMatchTheDefinition) {
    struct Case {
        int w, h;
    } cases[] = {{1, 1}, {7, 30}, {17, 5}, {40, 40}, {61, 43}, {130, 97}};
    unsigned seed = 60;
    for (const Case &c : cases)
        for (VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " wide " << (form == VectorForm::kWide));
            const Image in = RandomImage(c.w, c.h, seed++, 40, 200);
            const Image mask = BlobMask(c.w, c.h, seed++);
            // Radius 5 gives the 11 x 11 window.
            const Image mean = NaiveBoxMean(in, 5);
            Image deviation(c.w, c.h);
            // The bytes are promoted to int before the subtraction, so a pixel below its mean
            // gives a negative difference and not a wrapped one. Each deviation is taken from that
            // pixel's own mean, not from the mean at the centre of the window averaged next.
            for (std::size_t i = 0; i < in.pixels.size(); ++i)
                deviation.pixels[i] = static_cast<std::uint8_t>(std::abs(in.pixels[i] - mean.pixels[i]));
            const Image spread = NaiveBoxMean(deviation, 5);
            Image expected(c.w, c.h);
            for (std::size_t i = 0; i < in.pixels.size(); ++i) {
                const int v = in.pixels[i], m = mean.pixels[i], s = spread.pixels[i];
                // The product comes before the division, which truncates towards zero. With v =
                // 130, m = 100, s = 40 the result is 3600 / 40 + 128 = 218; with v = 80, m = 120,
                // s = 30 it is -160 + 128 = -32, clamped to 8 below.
                const int value = mask.pixels[i] != 0 ? 248 : s == 0 ? (v > m + 10 ? 248 : 8) : (v - m) * 120 / s + 128;
                expected.pixels[i] = static_cast<std::uint8_t>(std::clamp(value, 8, 248));
            }
            // The prefill of 1 lies outside 8..248, so a skipped pixel cannot match.
            Image out(c.w, c.h, 1), given(c.w, c.h, 1);
            // An empty map in the mean's place and a mean supplied by the caller must lead to the
            // same bytes.
            NormaliseContrast(out.map(), in.view(), mask.view(), ConstByteMap(), nullptr, form);
            NormaliseContrast(given.map(), in.view(), mask.view(), mean.view(), nullptr, form);
            ASSERT_EQ(out.pixels, expected.pixels);
            ASSERT_EQ(given.pixels, expected.pixels);
        }
}

TEST(PrepareImage, UniformImageBecomesUniformBackground) {
    const ExtractionGeometry g = MakeExtractionGeometry(37, 29);
    Image img(37, 29, 77);
    Image fm(g.halfWidth(), g.halfHeight(), 1);
    // With no fingerprint pixel the normalisation yields 248 everywhere, and a second mean over
    // equal values leaves it at 248.
    PrepareImage(img.map(), fm.map(), g);
    EXPECT_TRUE(std::all_of(img.pixels.begin(), img.pixels.end(), [](std::uint8_t v) { return v == 248; }));
    EXPECT_TRUE(std::all_of(fm.pixels.begin(), fm.pixels.end(), [](std::uint8_t v) { return v == 1; }));
}

TEST(PrepareImage, MaskLandsAtHalfResolutionInThePaddedFrame) {
    const ExtractionGeometry g = MakeExtractionGeometry(500, 500);
    // The fixed indices below hold only for this frame: a side of 500 gets 6 pixels of padding and
    // becomes 512, or 256 at half resolution.
    ASSERT_EQ(g.halfWidth(), 256);
    Image img = test::StraightRidges(500, 500, 45, 9, 10.0);  // textured everywhere
    Image fm(256, 256, 7);  // 7 marks entries the preparation never writes
    PrepareImage(img.map(), fm.map(), g);
    EXPECT_EQ(fm.at(3, 3), 1);      // mask (0, 0): a corner, always background
    EXPECT_EQ(fm.at(130, 130), 0);  // the middle is fingerprint
    EXPECT_NE(fm.at(252, 252), 7);  // mask (498, 498)
    // Half the padding is 3 and the 500 mask columns give 250 entries, so entries 3 to 252 are
    // written and three on each side keep their 7.
    for (int i = 0; i < 256; ++i) {
        for (int e : {0, 1, 2, 253, 254, 255}) {
            ASSERT_EQ(fm.at(i, e), 7) << i << "," << e;
            ASSERT_EQ(fm.at(e, i), 7) << e << "," << i;
        }
    }
    // A mean of values within 8..248 stays within 8..248, so the second smoothing cannot leave the
    // range.
    for (std::uint8_t v : img.pixels) ASSERT_TRUE(v >= 8 && v <= 248);
}

// The preparation is its stages one after another: 3 x 3 mean, mask, normalisation and a
// second 3 x 3 mean over the whole image (which the preparation takes only where a
// fingerprint pixel is near), on textured patches in a flat frame.
TEST(PrepareImage, EqualsItsStagesInTurn) {
    struct Case {
        int w, h;
    } cases[] = {{37, 29}, {64, 64}, {130, 97}, {203, 150}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Image img(c.w, c.h, 250);
        const Image ridges = test::StraightRidges(c.w, c.h, 30, 8, 0.6);
        // The ridges replace everything except the upper right part, which stays at 250. For 64 x
        // 64 that is columns 32 to 63 of rows 0 to 21.
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (x < c.w / 2 || y > c.h / 3) img.at(x, y) = ridges.at(x, y);
        Image smoothed(c.w, c.h), mask(c.w, c.h), mean(c.w, c.h), normalised(c.w, c.h), expected(c.w, c.h);
        // The order matters: the mask is built from the smoothed image, and the mean it yields is
        // handed on to the normalisation. All of this must run before PrepareImage, which
        // overwrites img.
        BoxMean(img.view(), smoothed.map(), 1);
        BuildForegroundMask(smoothed.view(), mask.map(), mean.map());
        NormaliseContrast(normalised.map(), smoothed.view(), mask.view(), mean.view());
        BoxMean(normalised.view(), expected.map(), 1);
        // Both kinds of pixel must occur, or the comparison would miss one of the two paths
        // through the normalisation.
        ASSERT_TRUE(std::count(mask.pixels.begin(), mask.pixels.end(), 0) > 0);
        ASSERT_TRUE(std::count(mask.pixels.begin(), mask.pixels.end(), 1) > 0);

        const ExtractionGeometry g = MakeExtractionGeometry(c.w, c.h);
        Image fm(g.halfWidth(), g.halfHeight(), 9);
        PrepareImage(img.map(), fm.map(), g);
        EXPECT_EQ(img.pixels, expected.pixels);
        // Only even mask coordinates reach the half-resolution frame. The padding is halved
        // downwards: a padLeft of 5, as for a width of 413, puts mask column 0 at frame column 2.
        for (int y = 0; y < c.h; y += 2)
            for (int x = 0; x < c.w; x += 2) ASSERT_EQ(fm.at(g.padLeft / 2 + x / 2, g.padTop / 2 + y / 2), mask.at(x, y)) << x << "," << y;
    }
}

TEST(PadImage, CentresTheImageInAWhiteFrameAndRefusesWhenUnconfigured) {
    ExtractorState state;
    // Pixels of 8 to 248 differ from both the white frame (255) and the prefill (0), so the three
    // cannot be confused.
    Image img = RandomImage(413, 21, 5, 8, 248);
    ASSERT_EQ(ConfigureExtractor(state, 413, 21, 500, 400), 0);
    const ExtractionGeometry &g = state.geometry;
    // 413 / 8 = 51, so the padded width is 8 * 51 + 16 = 424. Of the 11 spare columns 5 go left
    // and 6 right.
    EXPECT_EQ(g.padLeft, 5);
    EXPECT_EQ(g.paddedWidth, 424);
    Image padded(g.paddedWidth, g.paddedHeight, 0);
    ASSERT_EQ(PadImage(img.view(), padded.map(), state), 0);
    for (int y = 0; y < g.paddedHeight; ++y)
        for (int x = 0; x < g.paddedWidth; ++x) {
            const int ix = x - g.padLeft, iy = y - g.padTop;
            const bool inside = ix >= 0 && iy >= 0 && ix < 413 && iy < 21;
            ASSERT_EQ(padded.at(x, y), inside ? img.at(ix, iy) : 255) << x << "," << y;
        }
    // This is sized before the release because g refers into state.
    Image untouched(g.paddedWidth, g.paddedHeight, 3);
    ReleaseExtractor(state);
    // The refusal is a return code, and the output buffer must not be touched.
    EXPECT_EQ(PadImage(img.view(), untouched.map(), state), 106);
    EXPECT_TRUE(std::all_of(untouched.pixels.begin(), untouched.pixels.end(), [](std::uint8_t v) { return v == 3; }));
}

TEST(SubsampleByTwo, TakesTheTopLeftPixelOfEveryCell) {
    const Image in = RandomImage(16, 10, 9);
    Image half(8, 5);
    // Pixel (x, y) is a copy of (2x, 2y), not an average of the cell.
    SubsampleByTwo(in.view(), half.map());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(half.at(x, y), in.at(2 * x, 2 * y));
}

TEST(ExtractionGeometry, PaddingRulesAndConfiguration) {
    // The padding in total is 16 less the side's remainder by 8, and the left side gets the
    // smaller half. A side of 7 becomes 16 with 9 spare, split 4 and 5; a side of 8 becomes 24
    // with 8 on each side.
    struct Case {
        int side, pad, padded;
    } cases[] = {{500, 6, 512}, {413, 5, 424}, {1, 7, 16}, {8, 8, 24}, {7, 4, 16}, {300, 6, 312}, {374, 5, 384}};
    for (const Case &c : cases) {
        const ExtractionGeometry g = MakeExtractionGeometry(c.side, c.side);
        EXPECT_EQ(g.padLeft, c.pad) << c.side;
        EXPECT_EQ(g.paddedWidth, c.padded) << c.side;
        EXPECT_EQ(g.paddedWidth, 8 * (c.side / 8) + 16) << c.side;
        // The frame is a whole number of 8-pixel blocks wide.
        EXPECT_EQ(g.blockColumns * 8, g.paddedWidth);
        EXPECT_GE(g.paddedWidth - c.side - g.padLeft, 4);  // right margin
    }

    ExtractorState s;
    // Arguments of 0 and 1000 are not refused: both configure the state as if 400 had been asked
    // for.
    struct Capacity {
        int argument, size, minutiae;
    } capacities[] = {{256, 256, 62}, {600, 600, 128}, {400, 400, 80}, {0, 400, 80}, {1000, 400, 80}};
    for (const Capacity &c : capacities) {
        // Without the release each later round would be turned down as already configured and
        // would see the first round's sizes.
        ReleaseExtractor(s);
        EXPECT_EQ(ConfigureExtractor(s, 500, 500, 500, c.argument), 0);
        EXPECT_EQ(s.templateSize, c.size);
        EXPECT_EQ(s.maxMinutiae, c.minutiae);
    }
    // A configured state keeps its first geometry.
    EXPECT_EQ(ConfigureExtractor(s, 300, 200, 500, 600), kConfigureAlreadyConfigured);
    // These are the values of the last loop round; neither the 300 nor the 600 of the refused call
    // may appear.
    EXPECT_EQ(s.geometry.width, 500);
    EXPECT_EQ(s.templateSize, 400);
    // Sizes of zero or below (or absurdly large) leave the state unconfigured.
    for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {kMaxImageSide + 1, 10}}) {
        // Each bad size gets its own state, so no result carries over from the previous one.
        ExtractorState fresh;
        EXPECT_EQ(ConfigureExtractor(fresh, w, h, 500, 400), kConfigureBadSize);
        EXPECT_EQ(fresh.configured, 0);
        // The attempt itself is recorded even though it was rejected, so this flag does not mean
        // that the state is usable; configured does.
        EXPECT_EQ(fresh.everConfigured, 1);
    }
}

}  // namespace
}  // namespace tavrin
