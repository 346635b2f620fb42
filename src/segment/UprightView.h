// Upright view of one finger at the reduced scale: the reduced image where the finger map
// holds the finger's number (white elsewhere), rotated by the finger's angle about its centre
// and centred in a view of the reduced size.
#pragma once

#include "common/ByteMap.h"
#include "segment/RegionRecord.h"

namespace tavrin {

// `upright` has the reduced size; pixels that sample outside the image stay 255.
void UprightView(ConstByteMap reduced, ConstByteMap fingerMap, int finger, const RegionRecord &record, ByteMap upright);

}  // namespace tavrin
