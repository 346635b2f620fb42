// Separates the fingerprint from the background of a smoothed image by local gradient and
// brightness: mask 0 = fingerprint, 1 = background.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// mask has the size of image. When localMean has that size too, it receives the 11 x 11
// clipped mean of image that the mask is built from (contrast normalisation needs it again).
void BuildForegroundMask(ConstByteMap image, ByteMap mask, ByteMap localMean = {}, ScratchArena *scratch = nullptr);
// The same in a chosen form (both give the same bytes).
void BuildForegroundMask(ConstByteMap image, ByteMap mask, ByteMap localMean, ScratchArena *scratch, VectorForm form);

}  // namespace tavrin
