// Ridge direction of every half-resolution pixel from directional grey differences summed
// over a (2r + 1)^2 window, with a reliability value per pixel (0 = one clear direction,
// 255 = no usable direction).
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"

namespace tavrin {

// Writes a direction code per pixel into orientation (0..119, 127 none; bit 7 kept where it
// was already set, and set where mask is nonzero) and overwrites image with the reliability
// map. With a mask (same size as image), the pixels where it is nonzero contribute no
// differences; an empty mask uses every pixel. All outputs use the image as it was before
// the call. Maps of mismatched sizes are left alone.
void EstimatePixelOrientation(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask,
                              ScratchArena *scratch = nullptr);

// The two forms behind it, bit for bit the same: the baseline one, and the 256-bit one (only
// when WideVectorsAvailable(); builds without the wide functions run the baseline form).
void EstimatePixelOrientationBaseline(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask,
                                      ScratchArena *scratch = nullptr);
void EstimatePixelOrientationWide(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask,
                                  ScratchArena *scratch = nullptr);

}  // namespace tavrin
