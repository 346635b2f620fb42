// Enlargement of a byte map by whole factors.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ByteMap.h"

namespace tavrin {

// Clears target; with fx = tw / sw and fy = th / sh (integers, truncated), every source
// pixel fills an fy x fx rectangle. Target pixels beyond sw * fx or sh * fy stay 0, and a
// target smaller than the source stays all 0.
void Upsample(ConstByteMap source, ByteMap target);

// Reads a map as Upsample would write it into a tw x th target, without writing the target.
class UpsampledView {
public:
    UpsampledView(ConstByteMap source, int targetWidth, int targetHeight);
    // Source row of target row y, or null when the row lies beyond sh * fy.
    const std::uint8_t *SourceRow(int y) const {
        return fy_ > 0 && y < source_.height * fy_ ? source_.row(y / fy_) : nullptr;
    }
    // The value at column x of a row returned by SourceRow (null gives 0).
    std::uint8_t At(const std::uint8_t *sourceRow, int x) const {
        return sourceRow && column_[x] >= 0 ? sourceRow[column_[x]] : 0;
    }

private:
    ConstByteMap source_;
    int fy_ = 0;
    std::vector<int> column_;  // source column of every target column, -1 beyond sw * fx
};

}  // namespace tavrin
