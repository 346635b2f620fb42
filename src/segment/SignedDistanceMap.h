// Signed distance map of the closed finger mask, scaled to 0..255: the distance to the finger
// minus the distance to the background, so finger centres are dark and far background bright.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// `mask` holds 255 for finger and 0 for background; `out` has the same size.
void SignedDistanceMap(ConstByteMap mask, ByteMap out);

}  // namespace tavrin
