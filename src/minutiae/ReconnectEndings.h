// Broken-ridge reconnection: pairs of facing ridge endings of one block, each the other's
// nearest fitting partner, are joined by a straight ridge when the gap crosses no other ridge.
#pragma once

#include <cstdlib>

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

void ReconnectEndings(ByteMap image, SkeletonRegion region);

// Two ending directions (degrees) face each other when they differ by 180 within 44 degrees.
inline bool EndingsFace(int uE, int uQ) { return std::abs(180 - std::abs(uE - uQ)) < 45; }

}  // namespace tavrin
