// The scanner entry points: enumeration, opening and closing, level adjustment, capture,
// device information and raw device access.
#include <new>

#include "device/AdjustDevice.h"
#include "device/CaptureImage.h"
#include "device/CloseDevice.h"
#include "device/DeviceIo.h"
#include "device/EnumerateDevices.h"
#include "device/OpenDevice.h"
#include "frame/Abi.h"
#include "frame/ScanContext.h"
#include "tavrin.h"

using namespace tavrin;

extern "C" {

// The count and id list pointers are required here, while entriesOut is handed on as given, even
// when null.
TAVRIN_API uint32_t Tavrin_EnumerateDevice(TAVRIN_HANDLE h, uint32_t *countOut, uint16_t **idListOut,
                                           DeviceListEntry **entriesOut) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    TAVRIN_GUARDED_BEGIN
    if (!countOut || !idListOut) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    return Report(EnumerateDevices(context->device, context->enumeration, countOut, idListOut, entriesOut));
    TAVRIN_GUARDED_END_TAVRIN
}

// The context supplies its settings file along with the device state. The call runs inside the
// guard, so an exception while opening comes back as an error code.
TAVRIN_API uint32_t Tavrin_OpenDevice(TAVRIN_HANDLE h, uint16_t deviceId) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    TAVRIN_GUARDED_BEGIN
    return Report(OpenDevice(context->device, deviceId, context->settingsFile));
    TAVRIN_GUARDED_END_TAVRIN
}

// CloseDevice is called outside the guard macros, as are the device functions used from
// Tavrin_GetDeviceInfo onwards, so they have to keep exceptions to themselves.
TAVRIN_API uint32_t Tavrin_CloseDevice(TAVRIN_HANDLE h, uint16_t deviceId) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(CloseDevice(context->device, deviceId));
}

// The parameter pointer is not tested here; AdjustDevice receives it as the caller gave it.
TAVRIN_API uint32_t Tavrin_AdjustDevice(TAVRIN_HANDLE h, const AdjustParams *params) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    TAVRIN_GUARDED_BEGIN
    return Report(AdjustDevice(context->device, params));
    TAVRIN_GUARDED_END_TAVRIN
}

// The context's settings go along with the capture, which is how values stored by
// Tavrin_SetInitInfo reach it. Both caller pointers are passed on untested.
TAVRIN_API uint32_t Tavrin_Capture(TAVRIN_HANDLE h, ScanImage *image, CaptureParams *params) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    TAVRIN_GUARDED_BEGIN
    return Report(CaptureImage(context->device, context->settings, image, params));
    TAVRIN_GUARDED_END_TAVRIN
}

TAVRIN_API uint32_t Tavrin_NoComposeRollCapture(TAVRIN_HANDLE h) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    // No capture is attempted and no path returns success: an open sensor gives the capture-failed
    // code, and no sensor gives the not-open code.
    return Report(context->device.open.sensor() ? TAVRIN_ERR_CAPTURE_FAILED : TAVRIN_ERR_NOT_OPEN);
}

// Only the handle is checked at this level; the device id, structure type and output pointer are
// left to the device function, whose result becomes the last-error value.
TAVRIN_API uint32_t Tavrin_GetDeviceInfo(TAVRIN_HANDLE h, uint16_t deviceId, uint8_t structType, DeviceInfo *out) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(GetDeviceInfo(context->device, deviceId, structType, out));
}

TAVRIN_API uint32_t Tavrin_SetDeviceInfo(TAVRIN_HANDLE h, uint16_t deviceId, uint8_t structType,
                                         const DeviceInfo *in) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(SetDeviceInfo(context->device, deviceId, structType, in));
}

// Address and value are one byte each, so a wider register value needs several calls.
TAVRIN_API uint32_t Tavrin_WriteDataToDevice(TAVRIN_HANDLE h, uint8_t address, uint8_t value) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(WriteDeviceRegister(context->device, address, value));
}

TAVRIN_API uint32_t Tavrin_ReadDataFromDevice(TAVRIN_HANDLE h, uint8_t address, uint8_t *valueOut) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(ReadDeviceRegister(context->device, address, valueOut));
}

// The code, both buffers and their sizes go through unchanged, so the meaning of a control code is
// settled entirely in DeviceControl.
TAVRIN_API uint32_t Tavrin_DeviceIoControl(TAVRIN_HANDLE h, uint32_t code, const void *in, uint32_t inSize, void *out,
                                           uint32_t outSize, uint32_t *bytesReturned) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(DeviceControl(context->device, code, in, inSize, out, outSize, bytesReturned));
}

TAVRIN_API uint32_t Tavrin_CheckFinger(TAVRIN_HANDLE h, uint32_t *fingerOnSensor) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return Report(CheckFinger(context->device, fingerOnSensor));
}

// Returns the id itself and not a result code, so it bypasses Report and leaves the thread's
// last-error value as it was. A null handle still returns the error code through the same return
// value.
TAVRIN_API uint32_t Tavrin_GetOpenedDeviceID(TAVRIN_HANDLE h) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    return context->device.openDeviceId;
}

}  // extern "C"
