// Removal of small pieces from the reduced foreground mask: the nonzero pixels are labelled in
// one forward and one backward 8-connected pass, and every label holding no more than 2 % of
// the image is cleared.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Labels of the two-pass labelling: 0 for pixels never reached, 1, 2, ... otherwise. Returns
// the number of labels handed out. Only rows and columns 1 .. n - 2 are visited, so outer
// pixels get a label only through an inner neighbour.
int LabelMaskPieces(ConstByteMap mask, Int32Map labels);

void RemoveSmallComponents(ByteMap mask);

}  // namespace tavrin
