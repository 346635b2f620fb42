/*
 * Tests the steps that turn a block's ridge signature into a period code, ten times the ridge
 * spacing in samples. Extremes are found in the signature, their spacing gives the code, and a
 * regularity check either keeps that code or replaces it with a reason for refusal. A second pass
 * over the whole grid then marks codes that stray from their neighbours. Hand-made lists pin the
 * limits, while random input is compared with plain reference versions written here.
 */
#include "minutiae/MeasureBlockPeriods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <vector>

namespace tavrin {
namespace {

struct Entry {
    int position;
    char kind;  // 'm' minimum, 'M' maximum
};

// Builds a list without running the finder, so the later steps can be tested alone. Entries keep
// the order given and must ascend in position, as the finder's scan yields them.
RidgeExtrema List(std::initializer_list<Entry> entries) {
    RidgeExtrema e;
    for (const Entry &x : entries) {
        e.position[e.count] = static_cast<std::uint8_t>(x.position);
        e.kind[e.count] = x.kind == 'm' ? kExtremumMinimum : kExtremumMaximum;
        ++e.count;
    }
    return e;
}

// Signature with strong contrast at the listed extremes (dark 20, bright 200).
RidgeSignature SignatureFor(const RidgeExtrema &e, int dark = 20, int bright = 200) {
    RidgeSignature s;
    // The filler lies between dark and bright in each call here, so the listed positions stay the
    // true extremes.
    s.sample.fill(110);
    for (int i = 0; i < e.count; ++i) s.sample[e.position[i]] = static_cast<std::uint8_t>(e.kind[i] == kExtremumMinimum ? dark : bright);
    return s;
}

// With two or more minima the code is ten times their mean spacing: minima at 2, 10 and 19 give 10
// x 17 / 2 = 85, and the maxima at 6 and 13 are not used. A lone minimum and maximum are half a
// period apart, hence the factor 20.
TEST(PeriodFromExtrema, ExamplesAndRange) {
    struct Case {
        RidgeExtrema list;
        int code;
    };
    const Case cases[] = {
        {List({{4, 'm'}, {8, 'M'}, {12, 'm'}, {16, 'M'}, {20, 'm'}}), 80},
        {List({{6, 'm'}, {10, 'M'}}), 80},                 // 20 x first distance
        {List({{2, 'm'}, {6, 'M'}, {10, 'm'}, {13, 'M'}, {19, 'm'}}), 85},
        {List({{3, 'M'}, {7, 'm'}, {12, 'M'}}), 90},       // one minimum: spacing of the maxima
        {List({{5, 'm'}}), kPeriodUnusable},
        {List({}), kPeriodUnusable},
        {List({{4, 'm'}, {8, 'm'}}), kPeriodUnusable},     // same kind twice in a row
        {List({{2, 'm'}, {4, 'M'}}), kPeriodMin},          // 20 x 2 = 40 passes
        {List({{1, 'm'}, {11, 'M'}}), kPeriodMax},         // 20 x 10 = 200 passes
        {List({{1, 'm'}, {2, 'M'}, {4, 'm'}}), kPeriodUnusable},  // 30
        {List({{1, 'm'}, {12, 'M'}, {22, 'm'}}), kPeriodUnusable}, // 210
    };
    for (const Case &c : cases) EXPECT_EQ(PeriodFromExtrema(c.list), c.code) << "first " << int(c.list.position[0]);
}

TEST(CheckExtremaRegularity, SpacingToleranceAndContrastFloor) {
    // Neighbouring entries are 4, 4, 3 and 6 apart, so the last distance changes by 3, too much
    // for code 85. With the last minimum at 18 instead of 19 the change is 2, which passes.
    const RidgeExtrema irregular = List({{2, 'm'}, {6, 'M'}, {10, 'm'}, {13, 'M'}, {19, 'm'}});
    EXPECT_EQ(CheckExtremaRegularity(irregular, SignatureFor(irregular), 85), kPeriodIrregular);
    const RidgeExtrema regular = List({{2, 'm'}, {6, 'M'}, {10, 'm'}, {13, 'M'}, {18, 'm'}});
    EXPECT_EQ(PeriodFromExtrema(regular), 80);
    EXPECT_EQ(CheckExtremaRegularity(regular, SignatureFor(regular), 80), 80);
    // The tolerance grows with the period: a change of 3 passes from 91 on.
    EXPECT_EQ(CheckExtremaRegularity(irregular, SignatureFor(irregular), 91), 91);
    // Contrast floor 15 up to 90, 25 from 91.
    const RidgeExtrema even = List({{4, 'm'}, {8, 'M'}, {12, 'm'}});
    // The distances here are equal, so contrast alone decides: 115 - 100 = 15 just passes at code
    // 80, and 14 does not.
    EXPECT_EQ(CheckExtremaRegularity(even, SignatureFor(even, 100, 115), 80), 80);
    EXPECT_EQ(CheckExtremaRegularity(even, SignatureFor(even, 100, 114), 80), kPeriodWeak);
    EXPECT_EQ(CheckExtremaRegularity(even, SignatureFor(even, 100, 124), 95), kPeriodWeak);
    EXPECT_EQ(CheckExtremaRegularity(even, SignatureFor(even, 100, 125), 95), 95);
}

TEST(FindRidgeExtrema, SinusoidAndFlatSignatures) {
    RidgeSignature s;
    // A triangular wave of period 8 between 20 and 196. The maximum at position 0 is not expected
    // in the list, because an end sample lacks a neighbour on one side.
    for (int k = 0; k < kSignatureLength; ++k) {
        const int phase = k % 8;  // minimum at 4, 12, 20; maximum at 0, 8, 16
        s.sample[k] = static_cast<std::uint8_t>(20 + 22 * (phase < 4 ? 4 - phase : phase - 4) * 2);
    }
    const RidgeExtrema e = FindRidgeExtrema(s);
    ASSERT_EQ(e.count, 5);
    const int expected[] = {4, 8, 12, 16, 20};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e.position[i], expected[i]);
        EXPECT_EQ(e.kind[i], i % 2 ? kExtremumMaximum : kExtremumMinimum);
    }
    EXPECT_EQ(CheckExtremaRegularity(e, s, PeriodFromExtrema(e)), 80);

    RidgeSignature flat;
    flat.sample.fill(90);
    EXPECT_EQ(FindRidgeExtrema(flat).count, 0);

    // A flat bottom of two samples: the first qualifies, the second is too close.
    RidgeSignature plateau;
    plateau.sample.fill(150);
    plateau.sample[9] = plateau.sample[10] = 40;
    // The shoulders at 8 and 11 are maxima (two equal samples and a lower one).
    const RidgeExtrema p = FindRidgeExtrema(plateau);
    // The list is 8, 9, 11. Sample 10 is also a minimum but follows the one at 9 too closely,
    // whereas the maxima at 8 and 11 are three apart and both stay.
    ASSERT_EQ(p.count, 3);
    EXPECT_EQ(p.position[1], 9);
    EXPECT_EQ(p.kind[1], kExtremumMinimum);
    EXPECT_EQ(p.position[2], 11);

    // Too bright a minimum (above 230) or too dark a maximum (below 20) is not listed.
    auto kinds = [](const RidgeExtrema &e, std::uint8_t kind) {
        // Counts one kind only, because the flat samples beside the odd one can be listed as
        // extremes of the other kind.
        int n = 0;
        for (int i = 0; i < e.count; ++i) n += e.kind[i] == kind;
        return n;
    };
    RidgeSignature pale;
    pale.sample.fill(250);
    pale.sample[6] = 231;
    EXPECT_EQ(kinds(FindRidgeExtrema(pale), kExtremumMinimum), 0);
    pale.sample[6] = 230;
    EXPECT_EQ(kinds(FindRidgeExtrema(pale), kExtremumMinimum), 1);
    RidgeSignature dark;
    dark.sample.fill(0);
    dark.sample[6] = 19;
    EXPECT_EQ(kinds(FindRidgeExtrema(dark), kExtremumMaximum), 0);
    dark.sample[6] = 20;
    EXPECT_EQ(kinds(FindRidgeExtrema(dark), kExtremumMaximum), 1);
}

TEST(FindRidgeExtrema, OscillationBeyondTenExtremesIsCut) {
    RidgeSignature s;
    // Extremes of one kind recur every three samples, just far enough apart to be listed. Each
    // cycle adds a maximum and a minimum, from 2 and 3 onwards, so the tenth entry falls at
    // position 15 and the rest of the wave must be dropped.
    for (int k = 0; k < kSignatureLength; ++k) s.sample[k] = static_cast<std::uint8_t>(k % 3 == 0 ? 30 : k % 3 == 1 ? 130 : 220);
    const RidgeExtrema e = FindRidgeExtrema(s);
    EXPECT_EQ(e.count, kMaxExtrema);
}

// The extremes position by position, as the rules read: a minimum (at most both neighbours, at
// most 230) or else a maximum (at least both, at least 20), not three equal samples, unless one
// of its kind lies at most two positions back among the last two entries; ten at most.
RidgeExtrema ExtremaStepByStep(const RidgeSignature &signature) {
    RidgeExtrema e;
    const auto &sig = signature.sample;
    // Positions ascend, so looking from the newest entry backwards is enough. For j = 11 an entry
    // of the same kind at 9 blocks, one at 8 does not.
    auto recent = [&](std::uint8_t kind, int j) {
        for (int n = e.count - 1; n >= 0 && n >= e.count - 2; --n)
            if (e.kind[n] == kind && e.position[n] >= j - 2) return true;
        return false;
    };
    // The end samples are left out because both neighbours are read. Testing the count here stops
    // the scan before an eleventh entry could be written.
    for (int j = 1; j <= kSignatureLength - 2 && e.count < kMaxExtrema; ++j) {
        const int a = sig[j - 1], b = sig[j], c = sig[j + 1];
        if (a == b && b == c) continue;
        std::uint8_t kind = 0;
        // Once three equal samples are skipped, no sample can be both minimum and maximum, so the
        // order of the two branches does not affect the result.
        if (b <= a && b <= c) {
            if (b <= 230 && !recent(kExtremumMinimum, j)) kind = kExtremumMinimum;
        } else if (b >= a && b >= c) {
            if (b >= 20 && !recent(kExtremumMaximum, j)) kind = kExtremumMaximum;
        }
        // Zero means nothing to list, which requires both kind constants to be nonzero.
        if (kind == 0) continue;
        e.position[e.count] = static_cast<std::uint8_t>(j);
        e.kind[e.count++] = kind;
    }
    return e;
}

// Random signatures with plateaus, values near the limits and fast oscillation.
TEST(FindRidgeExtrema, AgreesWithTheRulesOnRandomSignatures) {
    std::mt19937 rng(29);
    // The values sit on either side of the two brightness limits, 20 for maxima and 230 for
    // minima.
    const std::uint8_t levels[] = {0, 19, 20, 21, 100, 229, 230, 231, 255};
    for (int round = 0; round < 20000; ++round) {
        RidgeSignature s;
        const int kind = round % 3;
        for (int k = 0; k < kSignatureLength; ++k)
            s.sample[k] = kind == 0 ? static_cast<std::uint8_t>(rng() % 256) : kind == 1 ? levels[rng() % 9] : static_cast<std::uint8_t>(100 + rng() % 3);
        const RidgeExtrema got = FindRidgeExtrema(s), want = ExtremaStepByStep(s);
        // The counts must agree before the entries are compared, since the loop reads both lists
        // up to want.count.
        ASSERT_EQ(got.count, want.count) << round;
        for (int i = 0; i < want.count; ++i) {
            ASSERT_EQ(got.position[i], want.position[i]) << round << " entry " << i;
            ASSERT_EQ(got.kind[i], want.kind[i]) << round << " entry " << i;
        }
    }
}

// Random grids against the window read directly, block after block; earlier outliers count
// no more for the blocks after them.
TEST(RejectPeriodOutliers, AgreesWithTheWindowReadBlockByBlock) {
    std::mt19937 rng(31);
    for (const auto &[columns, rows] : {std::pair{3, 3}, std::pair{4, 9}, std::pair{12, 5}, std::pair{30, 27}}) {
        std::vector<std::uint8_t> classes(static_cast<std::size_t>(columns) * rows);
        std::vector<std::int32_t> codes(classes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            classes[i] = static_cast<std::uint8_t>(rng() % 10 == 0 ? kNoDirectionClass : rng() % 8);
            const int k = static_cast<int>(rng() % 8);
            // Mixes zeros, negative codes from -1 to -4 and periods from 40 to 139, so that both
            // skipped blocks and ignored neighbours occur.
            codes[i] = k == 0 ? 0 : k == 1 ? -static_cast<int>(1 + rng() % 4) : static_cast<int>(40 + rng() % 100);
        }
        // Updated in place while it is scanned, so the result depends on the visiting order and
        // the loops must go row by row, left to right.
        std::vector<std::int32_t> want = codes;
        for (int r = 1; r <= rows - 2; ++r)
            for (int c = 1; c <= columns - 2; ++c) {
                const int v = want[r * columns + c];
                // A zero code with a valid direction is not skipped: the positive codes here are
                // at least 40, so one positive neighbour is enough to make it an outlier.
                if (classes[r * columns + c] >= kNoDirectionClass || v < 0) continue;
                int sum = 0, count = 0;
                // The 5 x 5 window is cut at row and column 1 but may reach the last row and
                // column. A neighbour counts by its positive code alone, whatever its direction
                // class.
                for (int rr = std::max(1, r - 2); rr <= std::min(rows - 1, r + 2); ++rr)
                    for (int cc = std::max(1, c - 2); cc <= std::min(columns - 1, c + 2); ++cc)
                        if (!(cc == c && rr == r) && want[rr * columns + cc] > 0) {
                            sum += want[rr * columns + cc];
                            ++count;
                        }
                // The count test also prevents a division by zero when no neighbour is positive.
                // The mean is truncated to a whole number before the comparison.
                if (count > 0 && std::abs(sum / count - v) > 20) want[r * columns + c] = kPeriodOutlier;
            }
        RejectPeriodOutliers(ConstByteMap(classes.data(), columns, rows), Int32Map(codes.data(), columns, rows));
        EXPECT_EQ(codes, want) << columns << "x" << rows;
    }
}

TEST(RejectPeriodOutliers, DifferenceOfTwentyStaysTwentyOneGoes) {
    for (const auto &[centre, expected] : {std::pair{100, 100}, std::pair{101, kPeriodOutlier}, std::pair{60, 60},
                                          std::pair{59, kPeriodOutlier}}) {
        const int n = 7;
        std::vector<std::uint8_t> classes(n * n, 0);
        std::vector<std::int32_t> codes(n * n, 0);
        for (int r = 1; r <= n - 2; ++r)
            for (int c = 1; c <= n - 2; ++c) codes[r * n + c] = 80;
        // Blocks visited earlier see this value too, but it is diluted: block (1, 1) has eight
        // neighbours, and (7 x 80 + 101) / 8 = 82 keeps it within 20. The centre itself is
        // therefore still compared with a mean of exactly 80.
        codes[3 * n + 3] = centre;
        RejectPeriodOutliers(ConstByteMap(classes.data(), n, n), Int32Map(codes.data(), n, n));
        EXPECT_EQ(codes[3 * n + 3], expected) << centre;
    }
}

TEST(MeasureBlockPeriods, BackgroundAndOuterRingAreZero) {
    const int n = 5;
    std::vector<std::uint8_t> classes(n * n, kNoDirectionClass);
    classes[2 * n + 2] = 0;
    classes[0] = 0;  // outer ring: never measured
    std::vector<RidgeSignature> sigs(n * n);
    // The preset 77 shows that zeros are really written to the background and the outer ring, not
    // merely left over.
    std::vector<std::int32_t> codes(n * n, 77);
    MeasureBlockPeriods(ConstByteMap(classes.data(), n, n), sigs, Int32Map(codes.data(), n, n));
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(codes[i], i == 2 * n + 2 ? kPeriodUnusable : 0) << i;
}

}  // namespace
}  // namespace tavrin
