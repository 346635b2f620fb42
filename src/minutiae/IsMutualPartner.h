// Whether two facing ridge endings choose each other: the ending q, looking for its nearest
// fitting partner within 20 pixels, must pick e.
#pragma once

#include <cstdlib>

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

// 1 when e is the partner that q would choose, else 0.
int IsMutualPartner(ConstByteMap image, SkeletonPoint e, SkeletonPoint q);

// The ridge of q (direction uQ) continues the step from e to q (direction g), compared as a
// plain difference of degrees: 179 and -179 do not agree.
inline bool ContinuesStep(int g, int uQ) { return std::abs(g - uQ) < 61; }

}  // namespace tavrin
