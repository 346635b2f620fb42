// Roll capture (mode 0): the driver fills the roll buffer; the roll-frame handler passes every
// frame on and signals the roll trigger once.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

std::uint32_t RollCapture(DeviceState &state, const InitInfo &settings);

std::uint32_t RollFrameHandler(void *context, const TavrinFrameReport *report);

// Answer of the roll-frame handler when the roll trigger is reached.
constexpr std::uint32_t kRollTriggerAnswer = 100;

}  // namespace tavrin
