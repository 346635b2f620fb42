// Flat capture (modes 1 and 2): the driver fills the live frame buffer, the flat-frame handler
// keeps the best frame and decides when the capture is good enough.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

// Runs slot 21 with the flat-frame handler installed; the kept image is state.bestFrame.
std::uint32_t FlatCapture(DeviceState &state);

// The handler itself (context: the DeviceState), exposed for the driver contract.
std::uint32_t FlatFrameHandler(void *context, const TavrinFrameReport *report);

}  // namespace tavrin
