// The direction in which the core opens: the radial direction round the core along which
// the ridges run most nearly radially.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Core at (coreColumn, coreRow) of the half-resolution direction map. Result 0..239 in steps
// of 1.5 degrees over the full turn (60 = straight down), 60 when no direction qualifies.
int CoreDirection(ConstByteMap orientation, int coreRow, int coreColumn);

}  // namespace tavrin
