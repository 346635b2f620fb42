/*
 * Opens a scanner in two stages. OpenInstances loads the driver, finds an instance that answers,
 * sizes the image buffers from its device record and only then moves the sensor into the state.
 * FinishOpen sets the capability flags and makes a last control call, closing the device again if
 * that fails. OpenDevice chooses the ID on top of this, from the caller or the settings file, and
 * updates the remembered value.
 */
#include "device/OpenDevice.h"

#include <cstring>
#include <new>

#include "device/CloseDevice.h"
#include "device/DeviceRecord.h"
#include "device/DeviceTable.h"
#include "device/RollCheck.h"
#include "platform/Platform.h"

namespace tavrin {

namespace {

constexpr int kInstancesPerType = 10;

void FreeImageBuffers(DeviceState &state) {
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<std::uint8_t>().swap(state.liveFrame);
    std::vector<std::uint8_t>().swap(state.bestFrame);
    std::vector<std::uint8_t>().swap(state.rollBuffer);
    state.flatWidth = state.flatHeight = state.rollWidth = state.rollHeight = 0;
}

bool SaneSize(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

// Loads the type's driver and opens the first of the instances [first, last] that answers;
// recordedId becomes the open device ID.
std::uint32_t OpenInstances(DeviceState &state, std::uint8_t type, std::uint8_t first, std::uint8_t last,
                            std::uint16_t recordedId) {
    if (state.open.sensor()) return TAVRIN_ERR_ALREADY_OPEN;
    if (!IsDeviceType(type)) return TAVRIN_ERR_DEVICE_TYPE;
    SensorInstance instance;
    if (!instance.Create(type)) return TAVRIN_ERR_NO_DEVICE;

    // Failures after the driver is loaded go through here, so the state ends with a zeroed record
    // and no buffers. state.open needs no undoing because it is assigned only after the last step
    // that can fail.
    auto fail = [&state](std::uint32_t code) {
        std::memset(state.record, 0, sizeof state.record);
        FreeImageBuffers(state);
        return code;  // `instance` destroys the sensor and unloads the module on the way out
    };

    bool opened = false;
    for (int i = first; i <= last && !opened; ++i) opened = instance.sensor()->Open(static_cast<std::uint8_t>(i), 0) == 0;
    if (!opened) return fail(TAVRIN_ERR_NO_DEVICE);

    std::uint8_t record[TAVRIN_DEVICE_RECORD_SIZE]{};
    if (instance.sensor()->GetDeviceRecord(record) != 0) return fail(TAVRIN_ERR_NO_DEVICE);

    FreeImageBuffers(state);
    const ImageSizes sizes = SizesFromRecord(record, type);
    if (!SaneSize(sizes.flatWidth, sizes.flatHeight) || !SaneSize(sizes.rollWidth, sizes.rollHeight))
        return fail(TAVRIN_ERR_NO_DEVICE);
    try {
        // Widening before the multiplication makes the product a size_t. The sides were limited to
        // kMaxImageSide above, so it is at most 16384 * 16384 bytes.
        const std::size_t flat = std::size_t{sizes.flatWidth} * sizes.flatHeight;
        const std::size_t roll = std::size_t{sizes.rollWidth} * sizes.rollHeight;
        state.liveFrame.assign(flat, 0);
        state.bestFrame.assign(flat, 0);
        state.rollBuffer.assign(roll, 0);
    } catch (const std::bad_alloc &) {
        return fail(TAVRIN_ERR_NO_MEMORY);
    }
    state.flatWidth = sizes.flatWidth;
    state.flatHeight = sizes.flatHeight;
    state.rollWidth = sizes.rollWidth;
    state.rollHeight = sizes.rollHeight;
    std::memcpy(state.record, record, sizeof record);
    // From here the state owns the sensor and its module; the local instance is left empty and its
    // destructor has no sensor to destroy.
    state.open = std::move(instance);
    state.openDeviceId = recordedId;
    return TAVRIN_OK;
}

// Capability flags and the finishing control call after a successful open.
std::uint32_t FinishOpen(DeviceState &state) {
    const std::uint8_t type = state.OpenType();
    if (!IsDeviceType(type)) {
        CloseOpenDevice(state);
        return TAVRIN_ERR_DEVICE_ID;
    }
    const bool extended = IsExtendedType(type);
    state.fingerDetect = extended ? 1 : 0;
    state.controlCalls = 1;
    // Extended types take rolled captures without a check; for the others RollCheck looks at the
    // driver file version and the sensor's model class.
    state.rollCapable = extended ? 1 : (RollCheck(state.open.sensor()) ? 1 : 0);
    state.extendedDevice = extended ? 1 : 0;
    std::uint32_t bytesReturned = 0;
    const std::uint32_t answer =
        state.open.sensor()->Control(TAVRIN_CONTROL_NO_BUFFERS, nullptr, 0, nullptr, 0, &bytesReturned);
    // The sensor is already in the state at this point, so a refusal must close it or the next
    // open would report a device as already open.
    if (answer != 0) {
        CloseOpenDevice(state);
        return answer == 2 ? TAVRIN_ERR_OPEN_CHECK : TAVRIN_ERR_NO_DEVICE;
    }
    return TAVRIN_OK;
}

}  // namespace

std::uint32_t OpenGivenDevice(DeviceState &state, std::uint16_t deviceId) {
    // The low byte is the type and the high byte the instance: 0x0203 is instance 2 of type 3.
    // 0xFF03 means instance 0, and is recorded as plain 3.
    const auto type = static_cast<std::uint8_t>(deviceId & 0xFF);
    std::uint8_t instance = static_cast<std::uint8_t>(deviceId >> 8);
    if (instance == 0xFF) instance = 0;
    return OpenInstances(state, type, instance, instance, static_cast<std::uint16_t>(type + 256 * instance));
}

std::uint32_t OpenFirstInstance(DeviceState &state, std::uint8_t type) {
    return OpenInstances(state, type, 0, kInstancesPerType - 1, std::uint16_t{type});
}

std::uint32_t OpenDevice(DeviceState &state, std::uint16_t deviceId, const std::string &settingsFile) {
    // A missing entry and a stored 0 both give 3, which is instance 0 of type 3.
    int storedValue = platform::ReadSettingsInt(settingsFile, kSettingsSection, kLastOpenedKey, 3);
    if (storedValue == 0) storedValue = 3;
    const auto stored = static_cast<std::uint16_t>(storedValue);

    std::uint32_t result;
    if ((deviceId & 0xFF) == 0xFF) {
        if (state.open.sensor()) return TAVRIN_ERR_ALREADY_OPEN;
        result = OpenGivenDevice(state, stored);
        // The search over the other types runs only if the stored ID names a known type. A stored
        // 7, for example, returns the type error without trying 3, 2 and 1. Success in the search
        // stores "0", so the next automatic open starts from 3 again.
        if (result != TAVRIN_OK && IsDeviceType(static_cast<std::uint8_t>(stored & 0xFF))) {
            for (std::uint8_t type : {std::uint8_t{3}, std::uint8_t{2}, std::uint8_t{1}}) {
                result = OpenFirstInstance(state, type);
                if (result == TAVRIN_OK) break;
            }
            // A settings file that cannot be written never stops the device from opening.
            if (result == TAVRIN_OK) platform::WriteSettingsString(settingsFile, kSettingsSection, kLastOpenedKey, "0");
        }
    } else {
        // A bad type in an explicit ID is reported as no device, not with the type error that
        // OpenGivenDevice would return.
        if (!IsDeviceType(static_cast<std::uint8_t>(deviceId & 0xFF))) return TAVRIN_ERR_NO_DEVICE;
        result = OpenGivenDevice(state, deviceId);
        if (result == TAVRIN_OK && deviceId != stored)
            platform::WriteSettingsString(settingsFile, kSettingsSection, kLastOpenedKey, std::to_string(deviceId));
    }
    if (result != TAVRIN_OK) return result;
    return FinishOpen(state);
}

}  // namespace tavrin
