/*
 * Runs a level adjustment in which the application's callback sees live frames and picks the next
 * PrimaryLevel. AdjustDevice checks the arguments and activates extended types around the work,
 * RunAdjustment captures frame after frame, and AdjustFrameHandler passes the callback's answers
 * back. The loop and the handler meet in state.adjust and liveFrame, so state must stay in place
 * until the handler is unregistered.
 */
#include "device/AdjustDevice.h"

#include "device/DeviceRecord.h"
#include "device/DeviceTable.h"

namespace tavrin {

namespace {

// Called by the driver during slot 19 with every frame.
std::uint32_t AdjustFrameHandler(void *context, const TavrinFrameReport *) {
    auto &state = *static_cast<DeviceState *>(context);
    // Null outside an adjustment, so a frame report arriving then finds nothing to call.
    const AdjustParams *params = state.adjust.params;
    if (!params) return 0;
    std::uint32_t level = 0;  // a callback that writes nothing asks for level 0
    const std::int32_t answer = params->Callback(&level, state.liveFrame.data(), params->UserData);
    state.adjust.requestedLevel = level;
    if (answer != 0) state.adjust.finished = true;
    return static_cast<std::uint32_t>(answer);
}

std::uint32_t RunAdjustment(DeviceState &state, const AdjustParams &params) {
    ISensor *sensor = state.open.sensor();
    std::uint32_t applied = RecordU32(state.record, TAVRIN_RECORD_PRIMARY);
    state.adjust.params = &params;
    // Starts equal to applied, so the first frame is captured without a level change. If the
    // record holds 40 and the callback writes 55, the next pass sends 55 once and later passes
    // skip it until the request changes.
    state.adjust.requestedLevel = applied;
    state.adjust.finished = false;
    if (sensor->SetFrameCallback(TAVRIN_FRAME_FLAT, &AdjustFrameHandler, &state) != 0) {
        state.adjust.params = nullptr;
        return TAVRIN_ERR_CALLBACK_REFUSED;
    }
    while (!state.adjust.finished) {
        if (state.adjust.requestedLevel != applied) {
            applied = state.adjust.requestedLevel;
            sensor->SetPrimaryLevel(applied);
            sensor->ApplyLevel();
        }
        sensor->CaptureFrame(state.liveFrame.data(), 0, params.Window);
    }
    sensor->SetFrameCallback(TAVRIN_FRAME_FLAT, nullptr, nullptr);
    state.adjust.params = nullptr;
    return TAVRIN_OK;
}

}  // namespace

std::uint32_t AdjustDevice(DeviceState &state, const AdjustParams *params) {
    ISensor *sensor = state.open.sensor();
    if (!sensor) return TAVRIN_ERR_NOT_OPEN;
    if (!params || !params->Callback) return TAVRIN_ERR_BAD_ARGUMENT;
    const std::uint8_t type = state.OpenType();
    const bool extended = IsExtendedType(type);
    std::uint32_t result = extended ? sensor->SetActive(true) : TAVRIN_OK;
    if (result == TAVRIN_OK) result = type == 3 ? TAVRIN_ERR_ADJUST_UNSUPPORTED : RunAdjustment(state, *params);
    if (extended) sensor->SetActive(false);
    return result;
}

}  // namespace tavrin
