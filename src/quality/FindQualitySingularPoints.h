// Singular points of the rating on the 8 x 8-pixel block grid of the image: Poincare index
// on the fine block map, template misfits, clustering and selection.
#pragma once

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"

namespace tavrin {

// blockDirectionFine and blockDirectionCoarse share the block grid (width >> 3 x height >> 3);
// directionFine is the half-resolution fine map. Writes roughnessSum (fine + coarse roughness
// on the blocks off the outermost rows and columns, 0 elsewhere) and the record, in
// full-resolution pixels of the image (core direction 0).
void FindQualitySingularPoints(ConstByteMap blockDirectionFine, ConstByteMap blockDirectionCoarse,
                               ConstByteMap directionFine, ByteMap roughnessSum, SingularPoints &record);

}  // namespace tavrin
