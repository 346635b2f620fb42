// Device information and raw access to the open scanner.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

std::uint32_t GetDeviceInfo(DeviceState &state, std::uint16_t deviceId, std::uint8_t structType, DeviceInfo *out);
std::uint32_t SetDeviceInfo(DeviceState &state, std::uint16_t deviceId, std::uint8_t structType, const DeviceInfo *in);
std::uint32_t WriteDeviceRegister(DeviceState &state, std::uint8_t address, std::uint8_t value);
std::uint32_t ReadDeviceRegister(DeviceState &state, std::uint8_t address, std::uint8_t *valueOut);
std::uint32_t DeviceControl(DeviceState &state, std::uint32_t code, const void *in, std::uint32_t inSize, void *out,
                            std::uint32_t outSize, std::uint32_t *bytesReturned);
std::uint32_t CheckFinger(DeviceState &state, std::uint32_t *fingerOnSensor);

// Driver answer of a control call as a result code: 0, 55 -> 256, anything else -> 9.
std::uint32_t MapControlResult(std::uint32_t driverResult);

}  // namespace tavrin
