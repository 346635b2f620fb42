// 3 x 3 vector average of a block direction map, in place.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Entries with a direction (low 7 bits below 120) take the mean doubled-angle vector of the
// directed entries of their clipped 3 x 3 neighbourhood and keep their mask bit; an entry
// whose mean vanishes is masked and keeps its code. Every mean uses the map as it was.
void SmoothBlockDirection(ByteMap blockMap);

}  // namespace tavrin
