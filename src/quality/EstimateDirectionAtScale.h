// Ridge direction and reliability of every half-resolution pixel at one window scale, from
// the precomputed directional differences.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

inline constexpr int kFineRadius = 3;     // 7 x 7 window
inline constexpr int kCoarseRadius = 15;  // 31 x 31 window

// differences as written by DirectionDifferences (4 bytes per pixel); mask, direction and
// reliability are half-resolution maps. Only pixels with 1 <= x <= halfWidth - 2,
// 1 <= y <= halfHeight - 2 and a mask value below 128 contribute to the (2 radius + 1)^2
// window sums. The diagonal sums are scaled by 91/128, reliabilities run 0..254 (254 = none,
// also for a window whose largest sum is at most 9 per pixel), code 127 when the sums do not
// tell a direction. Where the mask has bit 7 nothing is computed: the code gets bit 7 and the
// reliability is 254 (255 where the mask is 255). Bit 7 of a pixel's previous code is kept.
void EstimateDirectionAtScale(ConstByteMap differences, ConstByteMap mask, ByteMap direction, ByteMap reliability,
                              int radius);

// The two forms behind it, bit for bit the same: the baseline one, and the 256-bit one (only
// when WideVectorsAvailable(); builds without the wide functions run the baseline form).
void EstimateDirectionAtScaleBaseline(ConstByteMap differences, ConstByteMap mask, ByteMap direction,
                                      ByteMap reliability, int radius);
void EstimateDirectionAtScaleWide(ConstByteMap differences, ConstByteMap mask, ByteMap direction, ByteMap reliability,
                                  int radius);

}  // namespace tavrin
