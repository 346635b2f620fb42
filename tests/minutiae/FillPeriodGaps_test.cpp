#include "minutiae/FillPeriodGaps.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

// One interior row of blocks (a grid of 3 rows): the row pass alone.
std::vector<std::int32_t> InterpolateRow(const std::vector<std::int32_t> &interior, int noAnchor = -1) {
    const int columns = static_cast<int>(interior.size()) + 2;
    std::vector<std::int32_t> in(3 * columns, 0);
    for (int c = 1; c <= columns - 2; ++c) in[columns + c] = interior[c - 1];
    auto out = in;
    InterpolatePeriodRows(ConstInt32Map(in.data(), columns, 3), Int32Map(out.data(), columns, 3),
                          noAnchor >= 0 ? noAnchor : columns - 4);
    return {out.begin() + columns + 1, out.begin() + 2 * columns - 1};
}

TEST(InterpolatePeriodRows, GapsBetweenAndBeyondMeasuredBlocks) {
    struct Case {
        std::vector<std::int32_t> in, out;
    };
    // Columns 1..n; the no-anchor column is n - 2 (blockColumns - 4) in a row of n + 2.
    const Case cases[] = {
        // 100 at column 3, 60 at column 7: 90, 80, 70 between.
        {{80, 80, 100, -1, -3, -1, 60, 60, 60, 60, 60, 60}, {80, 80, 100, 90, 80, 70, 60, 60, 60, 60, 60, 60}},
        // Background inside the gap counts for the distance but stays 0.
        {{100, -1, 0, -1, 60, 60, 60, 60, 60, 60}, {100, 90, 0, 70, 60, 60, 60, 60, 60, 60}},
        // Gap at the start takes the first code, gap at the end the last one.
        {{-1, -2, 70, 70, 90, -1, -4, 0}, {70, 70, 70, 70, 90, 90, 90, 0}},
        // Interpolation skips background blocks: (90 - 70) / 4 = 5.
        {{70, 70, 70, 70, 70, 90, -1, -4, 0, 70}, {70, 70, 70, 70, 70, 90, 85, 80, 0, 70}},
        // q truncates towards zero: (61 - 100) / 4 = -9, counted from the right end.
        {{61, -1, -1, -1, 100, 100, 100, 100}, {61, 73, 82, 91, 100, 100, 100, 100}},
        // Nothing measured: the row stays as it is.
        {{-1, -1, 0, -1}, {-1, -1, 0, -1}},
    };
    for (const Case &c : cases) EXPECT_EQ(InterpolateRow(c.in), c.out);
}

TEST(InterpolatePeriodRows, TheColumnThatNeverAnchorsFillsOnlyItsGap) {
    // Row of 10 interior columns in a grid of 12: column 8 never anchors. The one-block gap
    // after it takes the code to its right; the measured codes to its left stay.
    EXPECT_EQ(InterpolateRow({80, 80, 80, 80, 80, 80, 80, 90, -1, 60}),
              (std::vector<std::int32_t>{80, 80, 80, 80, 80, 80, 80, 90, 60, 60}));
    // The same gap after an ordinary anchor is interpolated: (90 - 60) / 2 = 15.
    EXPECT_EQ(InterpolateRow({80, 80, 80, 80, 80, 80, 90, -1, 60, 60}),
              (std::vector<std::int32_t>{80, 80, 80, 80, 80, 80, 90, 75, 60, 60}));
}

TEST(InterpolatePeriodColumns, WorksDownTheColumns) {
    const int columns = 3, rows = 9;
    std::vector<std::int32_t> in(columns * rows, 0);
    const int column[] = {100, -1, -1, 40, 40, 40, 40};
    for (int r = 1; r <= rows - 2; ++r) in[r * columns + 1] = column[r - 1];
    auto out = in;
    InterpolatePeriodColumns(ConstInt32Map(in.data(), columns, rows), Int32Map(out.data(), columns, rows), rows - 4);
    EXPECT_EQ(out[2 * columns + 1], 80);
    EXPECT_EQ(out[3 * columns + 1], 60);
}

TEST(FillPeriodsWeighted, NegativeBlocksTakeTheWeightedMeanOfPositiveNeighbours) {
    const int n = 9;
    std::vector<std::int32_t> in(n * n, 0);
    in[4 * n + 4] = -1;   // to fill
    in[4 * n + 5] = 100;  // right neighbour, weight 97
    in[6 * n + 4] = 60;   // two rows below, weight 22
    in[4 * n + 1] = -2;   // sees (4, 6) only at offset (+3, +2), weight 0: stays
    in[7 * n + 7] = -3;   // sees (4, 6) at offset (-3, -1), weight 1, and (5, 4) at weight 0
    auto out = in;
    FillPeriodsWeighted(ConstInt32Map(in.data(), n, n), Int32Map(out.data(), n, n));
    EXPECT_EQ(out[4 * n + 4], (97 * 100 + 22 * 60) / (97 + 22));
    EXPECT_EQ(out[4 * n + 1], -2);
    EXPECT_EQ(out[7 * n + 7], 60);
    EXPECT_EQ(out[4 * n + 5], 100);
}

TEST(FillPeriodGaps, LonelyUnusableBlockWithNothingInReachEndsNegative) {
    const int n = 12;
    std::vector<std::int32_t> codes(n * n, 0);
    codes[5 * n + 5] = -1;
    codes[5 * n + 6] = -4;
    FillPeriodGaps(Int32Map(codes.data(), n, n));
    EXPECT_EQ(codes[5 * n + 5], -1);
    EXPECT_EQ(codes[5 * n + 6], -4);
    for (int i = 0; i < n * n; ++i)
        if (i != 5 * n + 5 && i != 5 * n + 6) {
            EXPECT_EQ(codes[i], 0);
        }
}

TEST(FillPeriodGaps, DegenerateGrids) {
    for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 3}, std::pair{4, 3}, std::pair{3, 8}}) {
        std::vector<std::int32_t> codes(w * h, -1);
        FillPeriodGaps(Int32Map(codes.data(), w, h));
        for (int v : codes) EXPECT_EQ(v, -1);
    }
}

}  // namespace
}  // namespace tavrin
