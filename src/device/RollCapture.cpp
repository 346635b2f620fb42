/*
 * Runs a rolled capture: switches the sensor to roll mode, installs the frame handler, lets the
 * driver fill rollBuffer, then removes the handler and leaves roll mode. The handler records the
 * score, offers each frame to the client callback and watches for the roll trigger.
 */
#include "device/RollCapture.h"

#include "device/CaptureImage.h"
#include "device/DeviceTable.h"

namespace tavrin {

std::uint32_t RollFrameHandler(void *context, const TavrinFrameReport *report) {
    auto &state = *static_cast<DeviceState *>(context);
    CaptureState &capture = state.capture;
    if (!report) return 0;
    const std::uint32_t score = report->Score;
    capture.currentScore = score;
    if (capture.params.Callback) {
        CaptureFrame frame{report->Status, score, state.rollBuffer.data()};
        const std::int32_t answer = capture.params.Callback(&frame, capture.params.UserData);
        // A nonzero client answer goes to the driver unchanged and skips the trigger test for this
        // frame.
        if (answer != 0) return static_cast<std::uint32_t>(answer);
    }
    // A trigger of 0 turns this off. With a trigger of 40, scores 30, 45, 50 answer 0, 100, 0,
    // because rollTriggered stays set until the next capture.
    if (capture.params.RollTrigger != 0 && score >= capture.params.RollTrigger && !capture.rollTriggered) {
        capture.rollTriggered = true;
        return kRollTriggerAnswer;
    }
    return 0;
}

std::uint32_t RollCapture(DeviceState &state, const InitInfo &settings) {
    if (!state.rollCapable) return TAVRIN_ERR_CAPTURE_FAILED;
    ISensor *sensor = state.open.sensor();
    CaptureState &capture = state.capture;
    sensor->WriteRegister(TAVRIN_REGISTER_ROLL_MODE, 1);
    if (IsExtendedType(state.OpenType()))
        sensor->WriteRegister(TAVRIN_REGISTER_ROLL_OPTION, static_cast<std::uint8_t>(settings.RollOption));
    if (sensor->SetFrameCallback(TAVRIN_FRAME_ROLL, &RollFrameHandler, &state) != 0)
        return TAVRIN_ERR_CALLBACK_REFUSED;
    capture.currentScore = 0;
    capture.rollTriggered = false;
    const std::uint32_t driverResult =
        sensor->Capture(state.rollBuffer.data(), capture.params.Timeout, capture.params.Window, capture.params.Quality);
    sensor->SetFrameCallback(TAVRIN_FRAME_ROLL, nullptr, nullptr);
    sensor->WriteRegister(TAVRIN_REGISTER_ROLL_MODE, 0);
    return MapRollCaptureResult(driverResult, capture.params.Timeout);
}

}  // namespace tavrin
