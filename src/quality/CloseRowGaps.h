// Bridging of gaps inside the rows of a block area map that lie between two long runs of
// area blocks.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// With t = trunc(0.15 * min(w, h)), each row is scanned over the columns t .. w - t - 1
// with a run count (0 at the first area block of a run, one more for each further one). A
// 0 block reached with a count above t is filled, together with the 0 blocks after it up to
// the next area block, when a run with a count above t follows from two blocks further on;
// at that area block both counts restart. When no such run follows, the rest of the row is
// left as it is.
void CloseRowGaps(ByteMap areaBlocks);

}  // namespace tavrin
