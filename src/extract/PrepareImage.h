// Preparation of the input image before any ridge analysis: 3 x 3 smoothing, the foreground
// mask (written at half resolution into the padded frame), contrast normalisation and a
// second 3 x 3 smoothing, in place.
#pragma once

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"

namespace tavrin {

// image is width x height of the geometry; foregroundMask is halfWidth x halfHeight and only
// its entries that correspond to even input rows and columns are written (the caller fills
// it with 1 beforehand). Maps of other sizes are left alone.
// Working maps come from scratch when one is given (and go back to it at the end).
void PrepareImage(ByteMap image, ByteMap foregroundMask, const ExtractionGeometry &geometry, ScratchArena *scratch = nullptr);

}  // namespace tavrin
