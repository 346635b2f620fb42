// Opening a scanner for a context, the automatic choice and the remembered device ID.
#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceState.h"

namespace tavrin {

// Largest image side a driver may report; a record with a zero side or a larger one fails the
// open (the buffers would be empty, or their size absurd).
constexpr std::uint32_t kMaxImageSide = 16384;

// Opens the given ID (instance 255 counts as 0). 257 when a device is open, 258 for a type
// other than 1..3, 256 when the driver cannot be loaded or the instance does not open, 3
// when the buffers cannot be allocated. Leaves nothing loaded on failure.
std::uint32_t OpenGivenDevice(DeviceState &state, std::uint16_t deviceId);

// Opens the first of instances 0..9 of a type that answers; records the type alone as the
// open device ID.
std::uint32_t OpenFirstInstance(DeviceState &state, std::uint8_t type);

// Tavrin_OpenDevice: explicit ID, or the automatic choice when the low byte is 255; the
// settings file holds "LastOpenedDeviceID" in section "Device".
std::uint32_t OpenDevice(DeviceState &state, std::uint16_t deviceId, const std::string &settingsFile);

constexpr const char *kSettingsSection = "Device";
constexpr const char *kLastOpenedKey = "LastOpenedDeviceID";

}  // namespace tavrin
