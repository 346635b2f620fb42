// Closing the open scanner.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

// Tavrin_CloseDevice: 261 when none is open; 259 for ID 0 or an ID (low byte not 255) that
// does not name the open device. The image buffers stay until the next open.
std::uint32_t CloseDevice(DeviceState &state, std::uint16_t deviceId);

// Destroys the open ISensor, unloads its module, zeroes the record, the ID and the flags.
void CloseOpenDevice(DeviceState &state);

}  // namespace tavrin
