// How widely the directions round a half-resolution pixel spread: high at a singular point.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

enum class DispersionRule {
    // Codes are the low 7 bits; pixels of code 120 or more take no part.
    kLowBits,
    // The quality rating's rule: a centre byte of 255 scores 0, every window byte below 255
    // takes part, differences are between the whole bytes (mask bit included), and one above
    // 60 counts 120 minus it even when that is negative.
    kWholeBytes,
};

// 0 when the pixel has no direction; otherwise the sum over its 5 x 5 neighbourhood (pixels
// inside the map that take part) of the angular difference to the centre, 0..60 each in the
// extractor's rule.
int DispersionScore(ConstByteMap orientation, int row, int column, DispersionRule rule = DispersionRule::kLowBits);

}  // namespace tavrin
