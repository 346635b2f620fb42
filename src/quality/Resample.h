// Nearest-cell resampling of a byte map to another size.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Clears target, then writes every source pixel (x, y), in row order, to target cell
// (trunc(x * fx), trunc(y * fy)) with the factors fx = tw / sw and fy = th / sh in double
// precision. When shrinking, the last source pixel of a cell wins (its bottom-right one).
void Resample(ConstByteMap source, ByteMap target);

}  // namespace tavrin
