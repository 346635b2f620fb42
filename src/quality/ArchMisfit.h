// How badly the block directions round a block fit the flow expected at a singular point:
// an arch over a core, an arch under a core, or a delta.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

enum class SingularTemplate { kUpperArch, kLowerArch, kDelta };

// Mean over the template's cells whose block lies inside the grid with a code byte below
// 128 of |8192 cos(d * 1.5 deg)| >> 6, d being the difference between the code and the
// template's ridge-normal direction (0 perpendicular, a good fit; 128 parallel). 100000 when
// no cell counts. The templates span block columns x - 4 .. x + 3.
int ArchMisfit(ConstByteMap blockMap, int x, int y, SingularTemplate which);

inline constexpr int kNoMisfit = 100000;

}  // namespace tavrin
