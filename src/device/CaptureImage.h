// Tavrin_Capture: one flat, two-finger or rolled image from the open scanner.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

// Resolves the defaults of params (written back), runs the pre-capture checks on types 2 and
// 3, runs the flat or roll capture and hands the image out in pixels from std::malloc.
std::uint32_t CaptureImage(DeviceState &state, const InitInfo &settings, ScanImage *image, CaptureParams *params);

// Driver result of a capture (slot 21) as a result code.
std::uint32_t MapFlatCaptureResult(std::uint32_t driverResult);
std::uint32_t MapRollCaptureResult(std::uint32_t driverResult, std::uint32_t timeout);

}  // namespace tavrin
