/*
 * Runs a flat capture in which the driver writes each frame to liveFrame and calls the handler
 * with its score. The handler copies improving frames to bestFrame, and ends the capture through
 * its answer once the best score is good enough or the client callback asks for it. Both functions
 * share state.capture, whose scores are reset before the driver starts.
 */
#include "device/FlatCapture.h"

#include <cstring>

#include "device/CaptureImage.h"
#include "device/FinalDisplay.h"

namespace tavrin {

namespace {
constexpr std::uint32_t kFinishAnswer = 2;
constexpr std::uint32_t kFlatCaptureQuality = 100;  // the quality word slot 21 gets for flat captures
}  // namespace

std::uint32_t FlatFrameHandler(void *context, const TavrinFrameReport *report) {
    auto &state = *static_cast<DeviceState *>(context);
    CaptureState &capture = state.capture;
    if (!report) return 0;
    const std::uint32_t score = report->Score;
    const std::uint32_t status = report->Status;
    capture.currentScore = score;

    bool finished = false;
    const bool buffers = !state.liveFrame.empty() && state.bestFrame.size() == state.liveFrame.size();
    // Finishing is considered only for a frame that was not stored. With Quality 70, a frame
    // scoring 80 is kept and answers 0; the next one scoring 80 or less draws the kept image and
    // finishes.
    if (buffers && (capture.keepLatest || capture.bestScore == 0 || capture.bestScore < score)) {
        std::memcpy(state.bestFrame.data(), state.liveFrame.data(), state.liveFrame.size());
        capture.bestScore = score;
    } else if (capture.bestScore >= capture.params.Quality) {
        if (!state.bestFrame.empty())
            ShowFinalImage(state.preview, capture.params.Window, state.bestFrame.data(), state.flatWidth,
                           state.flatHeight);
        finished = true;
    }

    std::uint32_t answer = finished ? kFinishAnswer : 0;
    if (capture.params.Callback) {
        CaptureFrame frame{status, finished ? capture.bestScore : score,
                           finished ? state.bestFrame.data() : state.liveFrame.data()};
        if (capture.params.Callback(&frame, capture.params.UserData) != 0) answer = kFinishAnswer;
    }
    return answer;
}

std::uint32_t FlatCapture(DeviceState &state) {
    ISensor *sensor = state.open.sensor();
    CaptureState &capture = state.capture;
    if (sensor->SetFrameCallback(TAVRIN_FRAME_FLAT, &FlatFrameHandler, &state) != 0)
        return TAVRIN_ERR_CALLBACK_REFUSED;
    capture.currentScore = 0;
    capture.bestScore = 0;
    // With this pair of settings each frame replaces the last, whatever its score, so the
    // finishing branch is not reached while the buffers match.
    capture.keepLatest = capture.params.Timeout == 65535 && capture.params.Quality == 100;
    const std::uint32_t driverResult = sensor->Capture(state.liveFrame.data(), capture.params.Timeout,
                                                       capture.params.Window, kFlatCaptureQuality);
    // Removes the handler so that the driver keeps no pointer to state once the capture is over.
    sensor->SetFrameCallback(TAVRIN_FRAME_FLAT, nullptr, nullptr);
    return MapFlatCaptureResult(driverResult);
}

}  // namespace tavrin
