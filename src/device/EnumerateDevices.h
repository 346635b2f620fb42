// Probing the attached scanners through a temporary driver instance.
#pragma once

#include <cstdint>

#include "device/DeviceState.h"

namespace tavrin {

// Probes types 1, 2, 3 with instances 0..9 each. countOut and idListOut must be non-null;
// entriesOut may be null. The returned lists belong to results. Result 0, or 3 when a list
// could not be allocated.
std::uint32_t EnumerateDevices(DeviceState &state, EnumerationResults &results, std::uint32_t *countOut,
                               std::uint16_t **idListOut, DeviceListEntry **entriesOut);

}  // namespace tavrin
