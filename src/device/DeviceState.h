// The scanner part of a module context: the loaded driver module and its ISensor, the open
// device, its image buffers and capture state, and the lists of the last enumeration.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/SensorInstance.h"
#include "platform/Display.h"
#include "tavrin.h"
#include "tavrin_sensor.h"

namespace tavrin {

// Capture state of a flat or roll capture (the resolved parameters and the frame judging).
struct CaptureState {
    CaptureParams params{};
    std::uint32_t currentScore = 0;
    std::uint32_t bestScore = 0;
    bool keepLatest = false;     // flat: every frame replaces the kept one
    bool rollTriggered = false;  // roll: the trigger answer was given
};

// Level adjustment in progress.
struct AdjustState {
    const AdjustParams *params = nullptr;
    std::uint32_t requestedLevel = 0;
    bool finished = false;
};

struct PaletteDeleter {
    void operator()(void *palette) const { platform::DeletePalette(palette); }
};

// Resources of the final display, created on first use and kept until the context ends.
struct PreviewState {
    std::unique_ptr<platform::BitmapDescription> description;
    std::unique_ptr<void, PaletteDeleter> palette;
    std::vector<std::uint8_t> bottomUp;  // copy of the last image shown, last row first
    std::uint32_t copyWidth = 0;
    std::uint32_t copyHeight = 0;
};

struct DeviceState {
    std::uint8_t record[TAVRIN_DEVICE_RECORD_SIZE]{};  // as reported by slot 4; zero when none is open
    SensorInstance open;                              // driver module and ISensor of the open device
    std::uint16_t openDeviceId = 0;                   // type in the low byte, instance in the high byte

    std::uint32_t flatWidth = 0, flatHeight = 0;
    std::uint32_t rollWidth = 0, rollHeight = 0;
    std::vector<std::uint8_t> liveFrame;   // flat size
    std::vector<std::uint8_t> bestFrame;   // flat size
    std::vector<std::uint8_t> rollBuffer;  // roll size

    std::uint32_t fingerDetect = 0;
    std::uint32_t controlCalls = 0;
    std::uint32_t rollCapable = 0;
    std::uint32_t extendedDevice = 0;

    CaptureState capture;
    AdjustState adjust;
    PreviewState preview;

    SensorInstance enumeration;  // temporary instance used only while enumerating
    std::uint8_t enumerationType = 0;

    std::uint8_t OpenType() const { return static_cast<std::uint8_t>(openDeviceId & 0xFF); }
};

struct EnumerationResults {
    std::vector<std::uint16_t> ids;        // device IDs of the last enumeration that found any
    std::vector<DeviceListEntry> entries;  // empty when that enumeration asked for none
};

// Releases everything a device state owns: closes the open device, unloads its driver
// module and the enumeration instance, frees image buffers and preview resources.
void ReleaseDeviceState(DeviceState &state);
void ReleaseEnumeration(EnumerationResults &results);

}  // namespace tavrin
