// Clipped square mean filter of the segmentation: each pixel becomes the truncated mean of the
// (2r + 1) x (2r + 1) window around it, counting only the pixels inside the image. Runs with
// running sums (a per-column sum over the window's rows, then a running sum of those along the
// row), so the cost per pixel does not depend on r.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// `in` and `out` have the same size and must not overlap.
void SegmentBoxMean(ConstByteMap in, ByteMap out, int radius);

}  // namespace tavrin
