/*
 * Serves information, register, control and finger requests against the one open scanner. The
 * calls take the sensor from state.open and answer TAVRIN_ERR_NOT_OPEN when there is none; they do
 * not open or select a device. state.record is the cached copy of the driver's record:
 * GetDeviceInfo refreshes it, SetDeviceInfo edits it along with the driver, and a later level
 * adjustment starts from it.
 */
#include "device/DeviceIo.h"

#include <cstring>

#include "device/DeviceRecord.h"
#include "device/DeviceTable.h"

namespace tavrin {

namespace {

constexpr std::uint16_t kAnyOpenDevice = 0x00FF;  // only this exact value, unlike Tavrin_CloseDevice

// Accepts the open device's own ID or exactly 0x00FF, so 0x01FF is refused here. Zero is excluded
// first because openDeviceId is itself 0 when no device is open.
bool NamesOpenDevice(const DeviceState &state, std::uint16_t deviceId) {
    return deviceId != 0 && (deviceId == kAnyOpenDevice || deviceId == state.openDeviceId);
}

}  // namespace

std::uint32_t MapControlResult(std::uint32_t driverResult) {
    if (driverResult == 0) return TAVRIN_OK;
    return driverResult == 55 ? TAVRIN_ERR_NO_DEVICE : TAVRIN_ERR_CONTROL_FAILED;
}

// Reads the record from the driver again and builds the answer from it, except for ExtendedDevice
// and RollCapable, which come from flags kept in state.
std::uint32_t GetDeviceInfo(DeviceState &state, std::uint16_t deviceId, std::uint8_t structType, DeviceInfo *out) {
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    if (!out) return TAVRIN_ERR_BAD_ARGUMENT;
    if (!NamesOpenDevice(state, deviceId)) return TAVRIN_ERR_DEVICE_ID;
    if (structType != 0) return TAVRIN_ERR_STRUCT_TYPE;
    out->StructType = 0;
    // Refilled into a scratch record so that a failing driver cannot leave a half-written one.
    std::uint8_t record[TAVRIN_DEVICE_RECORD_SIZE];
    std::memcpy(record, state.record, sizeof record);
    if (sensor->GetDeviceRecord(record) != 0) return TAVRIN_ERR_DEVICE_INFO;
    // Committed after the driver has succeeded; a failure above leaves the cached record as it
    // was.
    std::memcpy(state.record, record, sizeof record);
    const ImageSizes sizes = SizesFromRecord(state.record, state.OpenType());
    out->FlatWidth = sizes.flatWidth;
    out->FlatHeight = sizes.flatHeight;
    out->RollWidth = sizes.rollWidth;
    out->RollHeight = sizes.rollHeight;
    out->ExtendedDevice = state.extendedDevice;
    out->RollCapable = state.rollCapable;
    out->PrimaryLevel = RecordU32(state.record, TAVRIN_RECORD_PRIMARY);
    out->SecondaryLevel = RecordU32(state.record, TAVRIN_RECORD_SECONDARY);
    out->AuxiliarySetting = RecordU32(state.record, TAVRIN_RECORD_AUXILIARY);
    return TAVRIN_OK;
}

// Validates everything before the first write, so a refused call changes neither the record nor
// the driver. Type 3 is turned down ahead of the struct and range checks, whatever levels are
// passed.
std::uint32_t SetDeviceInfo(DeviceState &state, std::uint16_t deviceId, std::uint8_t structType, const DeviceInfo *in) {
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    if (!in) return TAVRIN_ERR_BAD_ARGUMENT;
    if (!NamesOpenDevice(state, deviceId)) return TAVRIN_ERR_DEVICE_ID;
    if (state.OpenType() == 3) return TAVRIN_ERR_PRIMARY_LEVEL;
    if (structType != 0 || in->StructType != 0) return TAVRIN_ERR_STRUCT_TYPE;
    if (in->PrimaryLevel > 100) return TAVRIN_ERR_PRIMARY_LEVEL;
    if (in->SecondaryLevel > 100) return TAVRIN_ERR_SECONDARY_LEVEL;
    // Record and driver get the same values; without this step a following adjustment would start
    // from the old level.
    SetRecordU32(state.record, TAVRIN_RECORD_PRIMARY, in->PrimaryLevel);
    SetRecordU32(state.record, TAVRIN_RECORD_SECONDARY, in->SecondaryLevel);
    SetRecordU32(state.record, TAVRIN_RECORD_AUXILIARY, in->AuxiliarySetting);
    sensor->SetPrimaryLevel(in->PrimaryLevel);
    sensor->SetSecondaryLevel(in->SecondaryLevel);
    sensor->SetAuxiliarySetting(in->AuxiliarySetting);
    return TAVRIN_OK;
}

std::uint32_t WriteDeviceRegister(DeviceState &state, std::uint8_t address, std::uint8_t value) {
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    sensor->WriteRegister(address, value);
    return TAVRIN_OK;
}

// Hands out the low byte of the driver's answer: 0x1A5 becomes 0xA5.
std::uint32_t ReadDeviceRegister(DeviceState &state, std::uint8_t address, std::uint8_t *valueOut) {
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    if (!valueOut) return TAVRIN_ERR_BAD_ARGUMENT;
    *valueOut = static_cast<std::uint8_t>(sensor->ReadRegister(address) & 0xFF);
    return TAVRIN_OK;
}

std::uint32_t DeviceControl(DeviceState &state, std::uint32_t code, const void *in, std::uint32_t inSize, void *out,
                            std::uint32_t outSize, std::uint32_t *bytesReturned) {
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    if (!state.controlCalls) return TAVRIN_ERR_NO_CONTROL_CALLS;
    // A null buffer is accepted as long as its size is 0.
    if ((!in && inSize != 0) || (!out && outSize != 0)) return TAVRIN_ERR_BAD_ARGUMENT;
    return MapControlResult(sensor->Control(code, in, inSize, out, outSize, bytesReturned));
}

// The result is zeroed before the device is checked, so after a later failure it reads as no
// finger. Byte 0 of the driver's answer must be exactly 1 to count as a finger.
std::uint32_t CheckFinger(DeviceState &state, std::uint32_t *fingerOnSensor) {
    if (!fingerOnSensor) return TAVRIN_ERR_BAD_ARGUMENT;
    *fingerOnSensor = 0;
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    if (!state.fingerDetect) return TAVRIN_ERR_NO_FINGER_DETECT;
    if (!state.controlCalls) return TAVRIN_ERR_NO_CONTROL_CALLS;
    std::uint8_t fingerState[4]{};
    std::uint32_t bytesReturned = 0;
    const std::uint32_t result = MapControlResult(
        sensor->Control(TAVRIN_CONTROL_FINGER_STATE, nullptr, 0, fingerState, sizeof fingerState, &bytesReturned));
    if (result != TAVRIN_OK) return result;
    *fingerOnSensor = fingerState[0] == 1 ? 1 : 0;
    return TAVRIN_OK;
}

}  // namespace tavrin
