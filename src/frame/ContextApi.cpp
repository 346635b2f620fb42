// Tavrin_Init, Tavrin_Terminate, Tavrin_GetVersion, Tavrin_GetInitInfo, Tavrin_SetInitInfo.
#include <new>

#include "frame/Abi.h"
#include "frame/ScanContext.h"
#include "tavrin.h"

using namespace tavrin;

extern "C" {

// Once the pointer is known to be usable, the caller's handle is nulled before anything can fail,
// so a failed call leaves null there and not a stale value.
TAVRIN_API uint32_t Tavrin_Init(TAVRIN_HANDLE *handleOut) {
    if (!handleOut) return TAVRIN_ERR_BAD_ARGUMENT;
    *handleOut = nullptr;
    ScanContext *context = new (std::nothrow) ScanContext;
    if (!context) return TAVRIN_ERR_NO_MEMORY;
    // Whatever the initialisation throws ends here as an out-of-memory result, and the half-built
    // context is deleted before returning.
    try {
        InitialiseContext(*context);
    } catch (...) {
        delete context;
        return TAVRIN_ERR_NO_MEMORY;
    }
    *handleOut = context;
    return TAVRIN_OK;
}

TAVRIN_API uint32_t Tavrin_Terminate(TAVRIN_HANDLE *handleInOut) {
    if (!handleInOut) return TAVRIN_ERR_BAD_ARGUMENT;
    ScanContext *context = ContextFromHandle(*handleInOut);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    // The release works on the live object, so it has to come before the delete. Only the caller's
    // own variable is nulled afterwards; other copies of the handle are then dangling.
    ReleaseContext(*context);
    delete context;
    *handleInOut = nullptr;
    return TAVRIN_OK;
}

TAVRIN_API uint32_t Tavrin_GetVersion(TAVRIN_HANDLE h, VersionInfo *out) {
    if (!h) return TAVRIN_ERR_NULL_HANDLE;
    if (!out) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    out->Major = 1;
    out->Minor = 2000;
    return Report(TAVRIN_OK);
}

TAVRIN_API uint32_t Tavrin_GetInitInfo(TAVRIN_HANDLE h, uint8_t structType, InitInfo *out) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    if (!out) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    if (structType != 0) return Report(TAVRIN_ERR_STRUCT_TYPE);
    *out = context->settings;
    return Report(TAVRIN_OK);
}

TAVRIN_API uint32_t Tavrin_SetInitInfo(TAVRIN_HANDLE h, uint8_t structType, const InitInfo *in) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    if (!in) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    if (structType != 0) return Report(TAVRIN_ERR_STRUCT_TYPE);
    // Each range is tested before the assignment, so a rejected structure leaves the current
    // settings whole. The limits are inclusive: timeouts of 1000 and 65535 both pass.
    if (in->DefaultTimeout < 1000 || in->DefaultTimeout > 65535) return Report(TAVRIN_ERR_TIMEOUT_RANGE);
    if (in->DefaultQuality > 100 || in->DefaultRollTrigger > 100) return Report(TAVRIN_ERR_QUALITY_RANGE);
    if (in->RollOption > 1) return Report(TAVRIN_ERR_ROLL_OPTION);
    if (in->PrecheckLevel > 100) return Report(TAVRIN_ERR_PRECHECK_LEVEL);
    context->settings = *in;
    return Report(TAVRIN_OK);
}

#if !defined(_WIN32)
// Reads back the value that Report stored for the calling thread.
TAVRIN_API uint32_t Tavrin_GetLastError(void) { return platform::GetLastErrorValue(); }
#endif

}  // extern "C"
