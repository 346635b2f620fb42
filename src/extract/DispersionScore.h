// How widely the directions round a half-resolution pixel spread: high at a singular point.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// 0 when the pixel has no direction; otherwise the sum over its 5 x 5 neighbourhood (pixels
// with a direction, inside the map) of the angular difference to the centre, 0..60 each.
int DispersionScore(ConstByteMap orientation, int row, int column);

}  // namespace tavrin
