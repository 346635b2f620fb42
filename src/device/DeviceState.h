// The scanner part of a module context: the loaded driver module and its ISensor, the open
// device, its image buffers and capture state, and the lists of the last enumeration.
#pragma once

#include <cstdint>

namespace tavrin {

struct DeviceState {
    // Filled in by the device subsystem.
    std::uint16_t openDeviceId = 0;
};

struct EnumerationResults {
    // Filled in by the device subsystem.
    std::uint32_t count = 0;
};

// Releases everything a device state owns: closes the open device, unloads its driver
// module and the enumeration instance, frees image buffers and preview resources.
void ReleaseDeviceState(DeviceState &state);
void ReleaseEnumeration(EnumerationResults &results);

}  // namespace tavrin
