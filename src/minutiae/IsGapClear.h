// Whether the straight gap between two ridge endings is free of other ridges.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

// 2 when the gap is clear, else 0. A horizontal or vertical gap needs only its own pixels
// empty; an oblique one also must not pass next to another ridge, except beside e or q.
int IsGapClear(ConstByteMap image, SkeletonPoint e, SkeletonPoint q);

}  // namespace tavrin
