/*
 * Closes the open scanner, either after an ID check or unconditionally as part of releasing the
 * whole device state.
 */
#include "device/CloseDevice.h"

#include <cstring>

namespace tavrin {

void CloseOpenDevice(DeviceState &state) {
    state.open.Release();
    std::memset(state.record, 0, sizeof state.record);
    state.openDeviceId = 0;
    state.fingerDetect = state.controlCalls = state.rollCapable = state.extendedDevice = 0;
}

std::uint32_t CloseDevice(DeviceState &state, std::uint16_t deviceId) {
    if (!state.open.sensor()) return TAVRIN_ERR_NOT_OPEN;
    if (deviceId == 0) return TAVRIN_ERR_DEVICE_ID;
    // With low byte 0xFF the instance byte is ignored: 0x03FF closes whichever device is open.
    if ((deviceId & 0xFF) != 0xFF && deviceId != state.openDeviceId) return TAVRIN_ERR_DEVICE_ID;
    CloseOpenDevice(state);
    return TAVRIN_OK;
}

}  // namespace tavrin
