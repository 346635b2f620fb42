// Where two direction maps of the same grid disagree.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// out = the angular difference of first and second (|a - b|, 120 minus it above 60) where
// both codes are below 128 and the difference exceeds 6; 0 everywhere else.
void Disagreement(ByteMap out, ConstByteMap first, ConstByteMap second);

// The angular difference of two direction codes on the half turn of 120 (0..60 for codes
// 0..119).
inline int DirectionDifference(int a, int b) {
    const int d = a > b ? a - b : b - a;
    return d > 60 ? 120 - d : d;
}

}  // namespace tavrin
