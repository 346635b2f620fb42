// Light smoothing of the image the quality rating starts from: a weighted cross of the pixel
// and its four neighbours.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// out (same size as image, a separate map) = (2 centre + up + down + left + right) / 6 on
// every pixel off the outermost rows and columns; the outermost rows and columns become 255.
void CrossSmooth(ConstByteMap image, ByteMap out);

}  // namespace tavrin
