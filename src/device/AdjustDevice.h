// Interactive level adjustment: the application watches live frames and chooses the
// PrimaryLevel to use next, until its callback answers nonzero.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

// Tavrin_AdjustDevice: 261 no device, 2 no params or callback, the slot 11 answer on types 2
// and 3, 274 on type 3, 267 when the driver refuses the frame callback.
std::uint32_t AdjustDevice(DeviceState &state, const AdjustParams *params);

}  // namespace tavrin
