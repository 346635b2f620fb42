#include "device/DeviceState.h"

#include "device/CloseDevice.h"

namespace tavrin {

void ReleaseDeviceState(DeviceState &state) {
    CloseOpenDevice(state);
    state.enumeration.Release();
    state = DeviceState{};  // frees the image buffers and the preview (palette included)
}

void ReleaseEnumeration(EnumerationResults &results) { results = EnumerationResults{}; }

}  // namespace tavrin
