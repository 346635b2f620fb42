// One erosion step of a block area map.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Every nonzero block off the outermost rows and columns becomes 0 when one of its four
// neighbours was 0 before the pass.
void ErodeAreas(ByteMap areaBlocks);

}  // namespace tavrin
