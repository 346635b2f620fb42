// Iterative thinning of the binary ridge map (0 = ridge, 200 = valley or background) down to
// a skeleton one pixel wide, in place over the working area (the map less its 8-pixel frame).
#pragma once

#include "common/ByteMap.h"
#include "common/WideVectors.h"

namespace tavrin {

// Leaves every pixel of the map 1 (skeleton) or 0. Returns the number of iterations run.
int ThinSkeleton(ByteMap image);
// The same pass by pass on the bytes, in a chosen form (both give the same bytes). A pixel
// between 1 and 199 is neither ridge nor valley at first and becomes a ridge once the
// iteration count passes its value (a valley from 200 minus its value on); ThinSkeleton
// thins such maps this way and the others on bit planes, with the same result.
int ThinSkeletonBytes(ByteMap image, VectorForm form);

}  // namespace tavrin
