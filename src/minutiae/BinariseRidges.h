// Period-matched directional filtering of the padded image into a binary ridge map.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

inline constexpr std::uint8_t kRidgePixel = 0;
inline constexpr std::uint8_t kValleyPixel = 200;

// Turns paddedImage into 0 (ridge) / 200 (valley or background): directional filter,
// 3 x 3 majority vote, then an 8-pixel background frame. pixelOrientation holds one code
// per 2 x 2 pixels, blockRidgePeriod one period byte per 8 x 8 block. Working memory comes
// from scratch when given.
void BinariseRidges(ByteMap paddedImage, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod,
                    ScratchArena *scratch = nullptr);

}  // namespace tavrin
