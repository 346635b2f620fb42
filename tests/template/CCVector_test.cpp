/*
 * Checks the fixed projection table by its numbers, then the 48-byte vector that ComputeCCVector
 * derives from a list of minutiae. The vector tests work through properties rather than pinned
 * bytes: zero for input without usable pairs, no change under a shift, and a smaller distance for
 * a disturbed copy than for a stranger. Distance supplies the measure for the last two by decoding
 * the bytes before it compares them. The random generator has a fixed seed, so a failure repeats.
 */
#include "template/CCVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TemplateTestUtil.h"
#include "template/TemplateUtilities.h"

namespace tavrin {
namespace {

TEST(CCProjection, RowsAreScaledNearlyOrthogonalAndRowZeroStartsAsFixed) {
    const int prefix[16] = {-2, 0, 1, 5, -1, -2, 0, 0, 0, 0, 1, 2, 6, -1, 0, 0};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(kCCProjection[k], prefix[k]);
    double worst = 0;
    for (int r = 0; r < kCCRows; ++r) {
        const std::int8_t *row = kCCProjection + r * kCCColumns;
        long square = 0;
        for (int k = 0; k < kCCColumns; ++k) {
            EXPECT_GE(row[k], -26);
            EXPECT_LE(row[k], 35);
            square += row[k] * row[k];
        }
        // Squared row lengths within 8400 to 8800 mean lengths of about 91.7 to 93.8, so no row
        // outweighs another by much in the projection.
        EXPECT_GE(square, 8400) << r;
        EXPECT_LE(square, 8800) << r;
        // Starting q at r + 1 visits each pair of rows once and leaves out a row against itself,
        // whose cosine would be 1.
        for (int q = r + 1; q < kCCRows; ++q) {
            const std::int8_t *other = kCCProjection + q * kCCColumns;
            double dot = 0, a = 0, b = 0;
            for (int k = 0; k < kCCColumns; ++k) {
                dot += row[k] * other[k];
                a += row[k] * row[k];
                b += other[k] * other[k];
            }
            worst = std::max(worst, std::fabs(dot) / std::sqrt(a * b));
        }
    }
    EXPECT_LT(worst, 0.05);
    RecordProperty("largest_cosine", std::to_string(worst));
}

// Sum of absolute differences over the 48 entries. The bytes hold sign and magnitude, so they are
// decoded first; subtracting them raw would put a small negative value far away from a small
// positive one.
int Distance(const std::uint8_t *a, const std::uint8_t *b) {
    int d = 0;
    for (int r = 0; r < 48; ++r) d += std::abs(DecodeSignMagnitude(a[r]) - DecodeSignMagnitude(b[r]));
    return d;
}

TEST(CCVector, DegenerateTemplatesGiveTheZeroVector) {
    std::uint8_t v[48];
    const Minutia one[1] = {{10, 10, 5, 1}};
    ComputeCCVector(one, 1, v);
    for (std::uint8_t b : v) EXPECT_EQ(b, 0);
    const Minutia close[3] = {{0, 0, 5, 1}, {5, 5, 9, 0}, {10, 0, 40, 1}};  // all pairs under 20 apart
    ComputeCCVector(close, 3, v);
    for (std::uint8_t b : v) EXPECT_EQ(b, 0);
}

TEST(CCVector, IgnoresTranslationAndSeparatesUnrelatedTemplates) {
    std::mt19937 rng(11);
    int sameTotal = 0, otherTotal = 0;
    for (int trial = 0; trial < 30; ++trial) {
        auto a = test::RandomMinutiae(rng, 40);
        std::uint8_t va[48], vb[48], vc[48], vd[48];
        ComputeCCVector(a.data(), 40, va);
        auto moved = a;
        for (Minutia &m : moved) {
            m.x += 37;
            m.y -= 21;
        }
        ComputeCCVector(moved.data(), 40, vb);
        // Adding one offset to all the points leaves the differences between them unchanged, so
        // the vectors must match exactly and not just closely.
        EXPECT_EQ(Distance(va, vb), 0);
        // A lightly disturbed copy stays closer than an unrelated template.
        auto jittered = a;
        std::uniform_int_distribution<int> j(-2, 2);
        for (Minutia &m : jittered) {
            m.x += j(rng);
            m.y += j(rng);
            // Adding 128 before the remainder keeps the direction in 0..127: 0 with a jitter of -2
            // becomes 126 and not -2.
            m.direction = (m.direction + j(rng) + 128) % 128;
        }
        ComputeCCVector(jittered.data(), 40, vc);
        auto other = test::RandomMinutiae(rng, 40);
        ComputeCCVector(other.data(), 40, vd);
        sameTotal += Distance(va, vc);
        otherTotal += Distance(va, vd);
    }
    // The totals over 30 trials are compared, so a single unlucky trial does not fail the test.
    // The disturbed copies must be less than half as far away as the strangers.
    EXPECT_LT(sameTotal * 2, otherTotal);
}

TEST(CCVector, ManyMinutiaeOnOnePairBinDoNotOverflow) {
    // 255 minutiae in two tight groups 100 px apart, all pointing the same way: nearly every
    // counted pair lands in the same two bins, the extreme case for the variance (its squares
    // exceed 32 bits; the sanitizer build catches any signed overflow).
    std::vector<Minutia> m;
    // The parity of i picks the group, giving 128 points near x = 0 and 127 near x = 100, hence
    // 16256 pairs across the gap. The small offsets of 0..4 and 0..2 keep each group tight.
    for (int i = 0; i < 255; ++i) m.push_back({(i % 2) * 100 + (i % 5), (i % 3), 0, 1});
    std::uint8_t v[48];
    ComputeCCVector(m.data(), static_cast<int>(m.size()), v);
    int nonzero = 0;
    for (std::uint8_t b : v) nonzero += b != 0;
    EXPECT_GT(nonzero, 0);
}

}  // namespace
}  // namespace tavrin
