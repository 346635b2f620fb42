// Iterative thinning of the binary ridge map (0 = ridge, 200 = valley or background) down to
// a skeleton one pixel wide, in place over the working area (the map less its 8-pixel frame).
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Leaves every pixel of the map 1 (skeleton) or 0. Returns the number of iterations run.
int ThinSkeleton(ByteMap image);

}  // namespace tavrin
