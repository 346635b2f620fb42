// Iterative thinning of the binary ridge map (0 = ridge, 200 = valley or background) down to
// a skeleton one pixel wide, in place over the working area (the map less its 8-pixel frame).
#pragma once

#include "common/ByteMap.h"
#include "common/WideVectors.h"

namespace tavrin {

// Leaves every pixel of the map 1 (skeleton) or 0. Returns the number of iterations run.
int ThinSkeleton(ByteMap image);
// The same pass by pass on the bytes, in a chosen form (both give the same bytes). Pixels of
// 1 to 199 are neither ridge nor valley at first and are told apart by the iteration count
// (see ThinSkeleton.cpp); ThinSkeleton thins maps with such pixels this way, all others on
// bit planes (RidgeBits), with the same result.
int ThinSkeletonBytes(ByteMap image, VectorForm form);

}  // namespace tavrin
