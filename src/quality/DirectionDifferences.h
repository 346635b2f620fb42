// Directional grey differences of every half-resolution pixel, the input of the rating's
// two direction scales.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

inline constexpr int kDifferenceTerms = 4;  // along 0, 45, 90 and 135 degrees

// differences holds 4 bytes per half-resolution pixel (width 4 * mask.width, height
// mask.height). For every pixel with 1 <= x <= halfWidth - 1 and 1 <= y <= halfHeight - 1
// whose mask value is below 128, c = image(2x, 2y) and each term is the mean absolute
// difference (>> 1) to its two full-resolution neighbours along that direction; every other
// pixel holds zeros.
void DirectionDifferences(ConstByteMap image, ConstByteMap mask, ByteMap differences);

}  // namespace tavrin
