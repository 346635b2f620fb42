// Centres the prepared image in the padded frame, whose margins are white (255).
#pragma once

#include <cstdint>

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"

namespace tavrin {

// 0, or 106 (nothing written) when the state is not configured or the maps do not have the
// sizes of its geometry.
std::int32_t PadImage(ConstByteMap image, ByteMap paddedImage, const ExtractorState &state);

}  // namespace tavrin
