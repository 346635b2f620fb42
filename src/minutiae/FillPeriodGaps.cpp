#include "minutiae/FillPeriodGaps.h"

#include <algorithm>
#include <cstddef>

namespace tavrin {
namespace {

// Weights of the 7 x 7 fill (sum 1003).
constexpr int kFillWeights[7][7] = {
    {0, 0, 1, 2, 1, 0, 0},      {0, 3, 13, 22, 13, 3, 0},  {1, 13, 59, 97, 59, 13, 1},
    {2, 22, 97, 159, 97, 22, 2}, {1, 13, 59, 97, 59, 13, 1}, {0, 3, 13, 22, 13, 3, 0},
    {0, 0, 1, 2, 1, 0, 0},
};

// Neighbourhoods reach the blocks 1 .. n - 1 of each axis (the last one is the outer ring,
// which holds 0 and therefore never counts).
}  // namespace

void FillPeriodsWeighted(ConstInt32Map in, Int32Map out) {
    const int columns = in.width, rows = in.height;
    for (int r = 1; r <= rows - 2; ++r)
        for (int c = 1; c <= columns - 2; ++c) {
            if (in.at(c, r) >= 0) continue;
            int sum = 0, weights = 0;
            for (int dr = -3; dr <= 3; ++dr)
                for (int dc = -3; dc <= 3; ++dc) {
                    const int cc = c + dc, rr = r + dr;
                    if (cc < 1 || rr < 1 || cc > columns - 1 || rr > rows - 1) continue;
                    const int v = in.at(cc, rr), w = kFillWeights[dr + 3][dc + 3];
                    if (v <= 0 || w == 0) continue;
                    sum += w * v;
                    weights += w;
                }
            if (weights > 0) out.at(c, r) = sum / weights;
        }
}

namespace {

// Interpolation along one line of blocks (a row or a column): in[i] and out[i] are entry i
// of the line, i = 0 .. n - 1, of which 1 .. n - 2 are scanned. A gap of non-positive codes
// between two positive ones is interpolated linearly; a gap without a left end takes the
// code to its right, one without a right end the code to its left. Background (0) keeps 0.
void InterpolateLine(const std::int32_t *in, std::ptrdiff_t inStride, std::int32_t *out, std::ptrdiff_t outStride,
                     int n, int noAnchor) {
    auto I = [&](int i) { return in[i * inStride]; };
    auto write = [&](int i, int v) {
        if (I(i) != 0) out[i * outStride] = v;
    };
    int anchor = -1;
    for (int x = 1; x <= n - 2; ++x) {
        const int v = I(x);
        if (v <= 0) continue;
        if (x > 1 && I(x - 1) <= 0) {
            if (anchor >= 0) {
                const int left = I(anchor);
                const int q = (left - v) / (x - anchor);
                for (int m = 1; m <= x - anchor - 1; ++m) write(x - m, v + m * q);
            } else {
                // No left end: the gap takes the code to its right. The fill stops at the
                // first positive code, so a gap after the column that never anchors does not
                // overwrite the measured codes to its left.
                for (int i = x - 1; i >= 1 && I(i) <= 0; --i) write(i, v);
            }
            anchor = -1;
        }
        if (I(x + 1) <= 0 && x != noAnchor) anchor = x;
    }
    if (anchor >= 0)
        for (int i = anchor + 1; i <= n - 2; ++i) write(i, I(anchor));
}

}  // namespace

void InterpolatePeriodRows(ConstInt32Map in, Int32Map out, int noAnchorColumn) {
    for (int r = 1; r <= in.height - 2; ++r) InterpolateLine(in.row(r), 1, out.row(r), 1, in.width, noAnchorColumn);
}

void InterpolatePeriodColumns(ConstInt32Map in, Int32Map out, int noAnchorRow) {
    for (int c = 1; c <= in.width - 2; ++c) InterpolateLine(in.data + c, in.width, out.data + c, in.width, in.height, noAnchorRow);
}

void AveragePeriods3x3(ConstInt32Map in, Int32Map out) {
    const int columns = in.width, rows = in.height;
    for (int r = 1; r <= rows - 2; ++r)
        for (int c = 1; c <= columns - 2; ++c) {
            if (in.at(c, r) == 0) continue;
            int sum = 0, count = 0;
            for (int rr = r - 1; rr <= std::min(rows - 1, r + 1); ++rr)
                for (int cc = c - 1; cc <= std::min(columns - 1, c + 1); ++cc) {
                    if (rr < 1 || cc < 1) continue;
                    const int v = in.at(cc, rr);
                    if (v <= 0) continue;
                    sum += v;
                    ++count;
                }
            if (count > 0) out.at(c, r) = sum / count;
        }
}

void FillPeriodGaps(Int32Map codes, const PeriodFillOptions &options, ScratchArena *scratch) {
    if (codes.empty()) return;
    const int columns = codes.width, rows = codes.height;
    const int noAnchorColumn = options.noAnchorColumn >= 0 ? options.noAnchorColumn : columns - 4;
    const int noAnchorRow = options.noAnchorRow >= 0 ? options.noAnchorRow : rows - 4;

    // Each pass reads the codes as the previous one left them and writes into a copy.
    const ScratchScope scope(scratch);
    ScratchBuffer<std::int32_t> copy(scratch, codes.size());
    std::copy(codes.data, codes.data + codes.size(), copy.begin());
    Int32Map next(copy.data(), columns, rows);
    auto commit = [&] { std::copy(copy.begin(), copy.end(), codes.data); };

    FillPeriodsWeighted(codes, next);
    commit();
    InterpolatePeriodRows(codes, next, noAnchorColumn);
    commit();
    InterpolatePeriodColumns(codes, next, noAnchorRow);
    commit();
    AveragePeriods3x3(codes, next);
    commit();
}

}  // namespace tavrin
