// 3 x 3 majority vote over the binary ridge map.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// In place: every pixel not on the outermost rows and columns becomes 0 when the sum of its
// 3 x 3 neighbourhood (values before the pass) is below 909, else 200; the outermost rows
// and columns become 200.
void MajorityVote(ByteMap image);
// The same in a chosen form (both give the same bytes). Working memory comes from scratch
// when given.
void MajorityVote(ByteMap image, VectorForm form, ScratchArena *scratch = nullptr);

}  // namespace tavrin
