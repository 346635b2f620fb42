// The reference point of a template: the core when singular-point detection found one,
// else the centre estimated from the skeleton, in input-image pixels.
#pragma once

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"

namespace tavrin {

struct ReferencePoint {
    int result = 0;  // 0, or -1: no core and no fingerprint pixel in the mask (the run fails)
    int column = 0;  // input-image pixels
    int row = 0;
};

// skeletonImage: paddedWidth x paddedHeight labelled skeleton; foregroundMask: half
// resolution, 0 = fingerprint; blockDirection: direction classes per 8 x 8 block.
ReferencePoint FindReferencePoint(const ExtractionGeometry &geometry, ConstByteMap skeletonImage,
                                  ConstByteMap foregroundMask, ConstByteMap blockDirection,
                                  const SingularPoints &singularPoints, ScratchArena *scratch = nullptr);

}  // namespace tavrin
