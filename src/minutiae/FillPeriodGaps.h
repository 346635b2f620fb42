// Filling of the blocks whose ridge period could not be measured, from their neighbours.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

struct PeriodFillOptions {
    // The block column (row) that never anchors an interpolated gap in the row (column)
    // pass; a negative value means blockColumns - 4 (blockRows - 4).
    int noAnchorColumn = -1;
    int noAnchorRow = -1;
};

// The four passes, each reading `in` and writing only into `out` (a copy of `in`):
// negative codes from the weighted mean of the positive codes in their 7 x 7 neighbourhood;
void FillPeriodsWeighted(ConstInt32Map in, Int32Map out);
// gaps of non-positive codes along each interior row (column) bridged by interpolation;
void InterpolatePeriodRows(ConstInt32Map in, Int32Map out, int noAnchorColumn);
void InterpolatePeriodColumns(ConstInt32Map in, Int32Map out, int noAnchorRow);
// every nonzero code the mean of the positive codes in its 3 x 3 neighbourhood.
void AveragePeriods3x3(ConstInt32Map in, Int32Map out);

// Weighted 7 x 7 fill of negative codes, row and column interpolation over gaps, then a
// 3 x 3 mean of the positive codes. codes is one signed period code per block; blocks with
// code 0 are never written, the outer ring of blocks is never written. Working memory comes
// from scratch when given.
void FillPeriodGaps(Int32Map codes, const PeriodFillOptions &options = {}, ScratchArena *scratch = nullptr);

}  // namespace tavrin
