// Half-resolution copy of the padded image: the top-left pixel of every 2 x 2 cell.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// half is (width >> 1) x (height >> 1) of image; other sizes are left alone.
void SubsampleByTwo(ConstByteMap image, ByteMap half);

}  // namespace tavrin
