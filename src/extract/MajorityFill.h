// Window vote on a 0/1 mask (0 = fingerprint): a pixel whose (2r + 1)^2 window, clipped to
// the map, holds fewer fingerprint pixels than a strict majority of the full window turns to
// background. The count is absolute, so near the border pixels turn to background readily.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// In place; all counts are taken on the mask as it was before the fill. For r = 12 the
// limit is 313 of 625.
void MajorityFill(ByteMap mask, int radius);
// The same in a chosen form (both give the same bytes). Working memory comes from scratch
// when given.
void MajorityFill(ByteMap mask, int radius, VectorForm form, ScratchArena *scratch = nullptr);

}  // namespace tavrin
