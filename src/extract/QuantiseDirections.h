// Direction classes of the block map: class k covers the codes within 7 of 15 k (k x 22.5
// degrees, wrapping at 120); 8 means no direction (undefined or masked).
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Class of one code byte.
int DirectionClass(int codeByte);

// In place over the whole map.
void QuantiseDirections(ByteMap blockMap);

}  // namespace tavrin
