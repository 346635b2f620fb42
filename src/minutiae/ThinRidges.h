// First half of minutia extraction: the binary ridge map (0 = ridge, 200 = valley, 8-pixel
// frame of background) becomes a 0/1 skeleton one pixel wide, in place.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

void ThinRidges(ByteMap paddedImage, ScratchArena *scratch = nullptr);

}  // namespace tavrin
