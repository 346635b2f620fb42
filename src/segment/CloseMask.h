// Morphological closing of the reduced mask: 3 x 3 maximum, then 3 x 3 minimum, each window
// cut at the image border.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

void CloseMask(ByteMap mask);

}  // namespace tavrin
