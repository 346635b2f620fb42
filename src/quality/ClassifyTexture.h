// Texture classes of the smoothed image: where the local grey level varies (ridges), where it
// is flat, and where a bright area is flat or faintly textured.
#pragma once

#include <cstdint>

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

inline constexpr std::uint8_t kTextureRidged = 0;       // local deviation 17 or more
inline constexpr std::uint8_t kTextureFaint = 1;        // deviation 5..16
inline constexpr std::uint8_t kTextureFlat = 2;         // deviation below 5
inline constexpr std::uint8_t kTextureBrightFaint = 64; // bright, deviation 8..19
inline constexpr std::uint8_t kTextureBright = 254;     // bright, deviation below 8

// The rating's bright limit. A local mean is "bright" only above it; at 255 no mean ever is,
// so the bright classes (and the masking they drive in the direction maps) stay unused. This
// is deliberate: it reproduces the established ratings of every image of 256 rows or more,
// whatever limit such images were rated with, and keeps smaller images from depending on
// their height.
inline constexpr int kQualityBrightLimit = 255;

// m = clipped 17 x 17 mean of smoothed, d = clipped 17 x 17 mean of |smoothed - m|; classes
// (same size as smoothed) from m and d: above brightLimit, d < 8 gives 254 and d < 20 gives
// 64; otherwise d < 5 gives 2 and d < 17 gives 1; everything else is 0.
// Working maps come from scratch when one is given.
void ClassifyTexture(ConstByteMap smoothed, ByteMap classes, int brightLimit, ScratchArena *scratch = nullptr);

}  // namespace tavrin
