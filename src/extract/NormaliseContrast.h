// Local contrast normalisation of the fingerprint area: local mean near 128, values 8..248,
// background a uniform 248.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// out, image and mask have one size; out must not be image. mask 1 = background. localMean,
// when of that size, is the 11 x 11 clipped mean of image computed earlier; otherwise it is
// computed here.
void NormaliseContrast(ByteMap out, ConstByteMap image, ConstByteMap mask, ConstByteMap localMean = {},
                       ScratchArena *scratch = nullptr);
// The same in a chosen form (both give the same bytes).
void NormaliseContrast(ByteMap out, ConstByteMap image, ConstByteMap mask, ConstByteMap localMean, ScratchArena *scratch,
                       VectorForm form);

}  // namespace tavrin
