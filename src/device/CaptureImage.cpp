/*
 * Takes one capture from argument checks to pixels the caller owns. CaptureImage resolves the
 * parameters, activates and checks extended devices, stores the parameters in state, and lets
 * RollCapture or FlatCapture fill the buffers there. HandOut then copies the kept image out of
 * state, so the caller's pixels do not depend on the next capture. Failures before the capture
 * starts leave the caller's image record untouched.
 */
#include "device/CaptureImage.h"

#include <cstdlib>
#include <cstring>

#include "device/DeviceTable.h"
#include "device/FlatCapture.h"
#include "device/RollCapture.h"

namespace tavrin {

namespace {

constexpr std::uint32_t kUseDefault = 0xFFFFFFFF;
constexpr std::uint32_t kEndlessTimeout = 65535;

// Steps 2 to 4: defaults replaced in the caller's record, ranges checked.
std::uint32_t ResolveParams(const InitInfo &settings, CaptureParams &params) {
    // Each default is substituted before its range check, so a bad configured default is rejected
    // like a bad argument. Values already resolved stay written in the caller's record even when a
    // later check fails.
    if (params.Timeout == kUseDefault) params.Timeout = settings.DefaultTimeout;
    if (params.Timeout < 1000 || params.Timeout > kEndlessTimeout) return TAVRIN_ERR_BAD_ARGUMENT;
    if (params.Quality == kUseDefault) params.Quality = settings.DefaultQuality;
    if (params.Quality > 100) return TAVRIN_ERR_BAD_ARGUMENT;
    if (params.Mode == 0) {
        if (params.Quality == 0) return TAVRIN_ERR_BAD_ARGUMENT;
        if (params.RollTrigger == kUseDefault) params.RollTrigger = settings.DefaultRollTrigger;
        if (params.RollTrigger > 100) return TAVRIN_ERR_BAD_ARGUMENT;
        // Comes after the zero check, so a roll with Quality 0 is refused even when the endless
        // timeout would have raised it to 100.
        if (params.Timeout == kEndlessTimeout) params.Quality = 100;
    }
    return TAVRIN_OK;
}

// Step 6 on types 2 and 3: control calls available, no finger on the glass, pre-capture step.
std::uint32_t PreCaptureCheck(DeviceState &state, const InitInfo &settings) {
    if (!state.controlCalls) return TAVRIN_ERR_NO_CONTROL_CALLS;
    ISensor *sensor = state.open.sensor();
    std::uint8_t fingerState[4]{};
    std::uint32_t bytesReturned = 0;
    const std::uint32_t answer =
        sensor->Control(TAVRIN_CONTROL_FINGER_STATE, nullptr, 0, fingerState, sizeof fingerState, &bytesReturned);
    if (answer == 55) return TAVRIN_ERR_NO_DEVICE;
    if (answer != 0) return TAVRIN_ERR_CONTROL_FAILED;
    if (fingerState[0] == 1) return TAVRIN_ERR_FINGER_PRESENT;
    std::uint32_t detail = 0;
    if (sensor->PreCapture(settings.PrecheckLevel, &detail) != 0) return TAVRIN_ERR_PRECAPTURE;
    return TAVRIN_OK;
}

std::uint32_t HandOut(const DeviceState &state, ScanImage &image, bool roll) {
    const std::vector<std::uint8_t> &source = roll ? state.rollBuffer : state.bestFrame;
    const std::uint32_t width = roll ? state.rollWidth : state.flatWidth;
    const std::uint32_t height = roll ? state.rollHeight : state.flatHeight;
    const std::size_t size = std::size_t{width} * height;
    // The buffer may be larger than the image but not smaller, since the copy below reads size
    // bytes from it.
    if (source.empty() || size == 0 || source.size() < size) return TAVRIN_ERR_CAPTURE_FAILED;
    auto *pixels = static_cast<std::uint8_t *>(std::malloc(size));  // released by Tavrin_FreeImage
    if (!pixels) return TAVRIN_ERR_NO_MEMORY;
    std::memcpy(pixels, source.data(), size);
    image.Width = width;
    image.Height = height;
    image.Pixels = pixels;
    return TAVRIN_OK;
}

}  // namespace

// The roll mapping falls back to this one, so a case changed here changes both kinds of capture.
std::uint32_t MapFlatCaptureResult(std::uint32_t driverResult) {
    switch (driverResult) {
    case 0: return TAVRIN_OK;
    case 54: return TAVRIN_ERR_CAPTURE_CANCELLED;
    case 2:
    case 3:
    case 53: return TAVRIN_ERR_CAPTURE_DEVICE;
    default: return TAVRIN_ERR_CAPTURE_FAILED;
    }
}

std::uint32_t MapRollCaptureResult(std::uint32_t driverResult, std::uint32_t timeout) {
    if (driverResult == 64) return TAVRIN_ERR_ROLL_FAILED;
    // Driver answer 57 counts as success only with the endless timeout: 65535 gives TAVRIN_OK,
    // while 5000 falls through to TAVRIN_ERR_CAPTURE_FAILED. HandOut must still find a filled roll
    // buffer.
    if (driverResult == 57 && timeout == kEndlessTimeout) return TAVRIN_OK;
    return MapFlatCaptureResult(driverResult);
}

std::uint32_t CaptureImage(DeviceState &state, const InitInfo &settings, ScanImage *image, CaptureParams *params) {
    ISensor *sensor = state.open.sensor();
    if (!sensor || !state.open.module()) return TAVRIN_ERR_NOT_OPEN;
    if (!image || !params) return TAVRIN_ERR_BAD_ARGUMENT;
    if (!params->Callback || params->Mode < 0 || params->Mode > 2) return TAVRIN_ERR_CAPTURE_ARGUMENT;
    if (const std::uint32_t r = ResolveParams(settings, *params); r != TAVRIN_OK) return r;

    const bool extended = IsExtendedType(state.OpenType());
    if (extended) {
        if (const std::uint32_t r = sensor->SetActive(true); r != 0) return r;
        if (const std::uint32_t r = PreCaptureCheck(state, settings); r != TAVRIN_OK) {
            // Undoes the activation above, because this return bypasses the one at the end.
            sensor->SetActive(false);
            return r;
        }
    }

    // FlatCapture is handed nothing but state, so the resolved parameters have to be stored before
    // the capture starts.
    state.capture.params = *params;
    *image = ScanImage{};
    image->Kind = static_cast<std::uint32_t>(params->Mode);
    const bool roll = params->Mode == 0;
    std::uint32_t result = roll ? RollCapture(state, settings) : FlatCapture(state);
    if (result == TAVRIN_OK) result = HandOut(state, *image, roll);
    if (extended) sensor->SetActive(false);
    return result;
}

}  // namespace tavrin
