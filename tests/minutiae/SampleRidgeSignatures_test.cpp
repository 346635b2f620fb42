#include "minutiae/SampleRidgeSignatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "minutiae/SyntheticRidges.h"

namespace tavrin {
namespace {

TEST(RidgeSampleOffsets, HorizontalClassReadsOneRowPerSample) {
    const SignatureOffsets &o = RidgeSampleOffsets(0);
    for (int k = 0; k < kSignatureLength; ++k)
        for (int i = 0; i < kSignatureSteps; ++i) {
            EXPECT_EQ(o[k][i].dx, i - 4);
            EXPECT_EQ(o[k][i].dy, 12 - k);
        }
}

TEST(RidgeSampleOffsets, TurnedGridIsFarFromPixelBordersAndWithinReach) {
    // The table must not depend on the last bit of a maths library: every turned
    // coordinate is an exact integer or clearly between two.
    for (int d = 0; d < kDirectionClasses; ++d) {
        const SignatureOffsets &o = RidgeSampleOffsets(d);
        const long double phi = d * 3.14L / 8;
        for (int k = 0; k < kSignatureLength; ++k)
            for (int i = 0; i < kSignatureSteps; ++i) {
                EXPECT_GE(o[k][i].dx, kSampleMinOffset);
                EXPECT_LE(o[k][i].dx, kSampleMaxOffset);
                EXPECT_GE(o[k][i].dy, kSampleMinOffset);
                EXPECT_LE(o[k][i].dy, kSampleMaxOffset);
                if (d == 4) continue;
                const long double s = i - 4, t = 12 - k;
                for (long double v : {s * cosl(phi) - t * sinl(phi), s * sinl(phi) + t * cosl(phi)}) {
                    const long double frac = v - floorl(v);
                    if (frac != 0) {
                        EXPECT_GT(std::fmin(double(frac), double(1 - frac)), 1e-4);
                    }
                }
                EXPECT_EQ(o[k][i].dx, static_cast<int>(floorl(s * cosl(phi) - t * sinl(phi))));
            }
    }
}

TEST(SampleRidgeSignatures, StepsRunAlongTheRidgeAndSamplesAcrossIt) {
    // On straight ridges of every class direction the 8 pixels of a sample lie on one
    // ridge, so the signature swings over most of the grey range.
    const int w = 96, h = 96, columns = w / 8, rows = h / 8;
    for (int d = 0; d < kDirectionClasses; ++d) {
        SCOPED_TRACE(d);
        const auto image = test::MakeRidgeImage({d * 22.5, 10.0, 100, 128}, w, h);
        std::vector<std::uint8_t> classes(columns * rows, static_cast<std::uint8_t>(d));
        std::vector<RidgeSignature> sigs(classes.size());
        SampleRidgeSignatures(ConstByteMap(image.data(), w, h), ConstByteMap(classes.data(), columns, rows), sigs);
        const RidgeSignature &s = sigs[5 * columns + 6];
        const auto [lo, hi] = std::minmax_element(s.sample.begin(), s.sample.end());
        EXPECT_GT(*hi - *lo, 140);
    }
}

TEST(SampleRidgeSignatures, SmoothingUsesRawNeighbours) {
    std::array<int, kSignatureLength> raw{};
    for (int k = 0; k < kSignatureLength; ++k) raw[k] = k % 2 ? 200 : 10;
    const RidgeSignature s = SmoothSignature(raw);
    EXPECT_EQ(s.sample[0], 105);
    EXPECT_EQ(s.sample[1], (10 + 200 + 10) / 3);
    EXPECT_EQ(s.sample[2], (200 + 10 + 200) / 3);
    EXPECT_EQ(s.sample[23], 105);
}

TEST(SampleRidgeSignatures, AnchorsMoveInwardsOnTheFirstAndLastInteriorBlocks) {
    EXPECT_EQ(SignatureAnchor(1, 64), 13);
    EXPECT_EQ(SignatureAnchor(2, 64), 20);
    EXPECT_EQ(SignatureAnchor(62, 64), 499);
    EXPECT_EQ(SignatureAnchor(1, 3), 13);  // first and last at once: the first wins
}

TEST(SampleRidgeSignatures, SmallImagesAndGridsStayInside) {
    // A 3 x 3 grid over a 24 x 24 image has one interior block, too close to both edges
    // for the full reach; a grid larger than the image must not read past it either.
    struct Case { int w, h, columns, rows; };
    for (const Case c : {Case{24, 24, 3, 3}, Case{24, 40, 3, 5}, Case{10, 10, 4, 4}, Case{1, 1, 3, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto image = test::RandomBytes(static_cast<std::size_t>(c.w) * c.h, 2);
        for (int d = 0; d < kDirectionClasses; ++d) {
            std::vector<std::uint8_t> classes(c.columns * c.rows, static_cast<std::uint8_t>(d));
            std::vector<RidgeSignature> sigs(classes.size());
            SampleRidgeSignatures(ConstByteMap(image.data(), c.w, c.h), ConstByteMap(classes.data(), c.columns, c.rows), sigs);
            const auto &s = sigs[c.columns + 1].sample;
            EXPECT_GT(std::accumulate(s.begin(), s.end(), 0), 0);
        }
    }
}

}  // namespace
}  // namespace tavrin
