// A scanner driver module over libfprint: every image reader libfprint drives (its devices that
// can capture images) becomes an instance of one device type, in libfprint's device order.
//
// The module is built as the driver of device type 1 by default: a type 1 scanner whose model
// class is not roll-capable is a flat-only scanner to the library (no rolls, no finger
// detection of its own, control calls passed through), which is what a libfprint image reader
// is. It can be built under the name of type 2 or 3 (TAVRIN_FPRINT_DEVICE_TYPE); the device
// record then has the layout of those types and rolls are refused by the driver.
//
// The frame: the library sizes its buffers from the device record when it opens a scanner,
// before any image was taken, while libfprint tells an image's size only with the image. So
// the module delivers every image in a frame of a fixed size, $TAVRIN_FPRINT_FRAME ("WxH",
// default 500x500): the image, resampled to 500 dpi, is centred in it on white, or cropped
// equally on both sides when it is larger.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "FprintService.h"
#include "GreyFrame.h"
#include "tavrin_sensor.h"

#ifndef TAVRIN_FPRINT_DEVICE_TYPE
#define TAVRIN_FPRINT_DEVICE_TYPE 1
#endif

#define TAVRIN_FPRINT_EXPORT __attribute__((visibility("default")))

namespace {

using namespace fprintdrv;

constexpr int kType = TAVRIN_FPRINT_DEVICE_TYPE;
static_assert(kType >= 1 && kType <= 3, "TAVRIN_FPRINT_DEVICE_TYPE must be 1, 2 or 3");

constexpr int kDefaultFrameSide = 500;  // one inch square at 500 dpi
constexpr int kMinFrameSide = 32;
constexpr int kMaxFrameSide = 4096;
constexpr std::uint32_t kModelClass = 1;   // not 3, 5 or 7: the library takes no rolls from it
constexpr std::uint32_t kFullScore = 100;  // libfprint accepted the image: a finished capture
constexpr std::uint32_t kAdjustTimeoutMs = 10000;

// Parses "WxH" within the frame limits.
bool ParseFrameSize(const char *text, int &width, int &height) {
    char *end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) return false;
    const char *second = end + 1;
    const long h = std::strtol(second, &end, 10);
    if (end == second || *end != '\0') return false;
    if (w < kMinFrameSide || w > kMaxFrameSide || h < kMinFrameSide || h > kMaxFrameSide) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

void Put16(std::uint8_t *r, int at, std::uint32_t v) {
    r[at] = static_cast<std::uint8_t>(v);
    r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t *r, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Copies text with its NUL into a control call's output.
std::uint32_t AnswerText(const std::string &text, void *out, std::uint32_t outSize, std::uint32_t *bytesReturned) {
    const std::size_t needed = text.size() + 1;
    if (!out || outSize < needed) return kFailed;
    std::memcpy(out, text.c_str(), needed);
    if (bytesReturned) *bytesReturned = static_cast<std::uint32_t>(needed);
    return kOk;
}

class FprintSensor final : public ISensor {
public:
    FprintSensor(int frameWidth, int frameHeight) : frameWidth_(frameWidth), frameHeight_(frameHeight) {}
    ~FprintSensor() {
        CloseReader(reader_);
        ReleaseService();
    }

    uint32_t Open(uint8_t instance, uint32_t) override {
        CloseReader(reader_);
        reader_ = nullptr;
        return OpenReader(instance, &reader_, &info_);
    }

    uint32_t GetDeviceRecord(uint8_t *record) override {
        if (!record) return kFailed;
        if (!reader_) return kFailed;
        std::memset(record, 0, TAVRIN_DEVICE_RECORD_SIZE);
        if (kType == 1) {
            Put32(record, TAVRIN_RECORD_WIDTH, static_cast<std::uint32_t>(frameWidth_));
            Put32(record, TAVRIN_RECORD_HEIGHT, static_cast<std::uint32_t>(frameHeight_));
        } else {
            // No rolls: the roll size is the frame size, so the library's roll buffer is valid.
            Put16(record, TAVRIN_RECORD_ROLL_WIDTH, static_cast<std::uint32_t>(frameWidth_));
            Put16(record, TAVRIN_RECORD_FLAT_WIDTH, static_cast<std::uint32_t>(frameWidth_));
            Put16(record, TAVRIN_RECORD_ROLL_HEIGHT, static_cast<std::uint32_t>(frameHeight_));
            Put16(record, TAVRIN_RECORD_FLAT_HEIGHT, static_cast<std::uint32_t>(frameHeight_));
        }
        Put32(record, TAVRIN_RECORD_SECONDARY, secondary_);
        Put32(record, TAVRIN_RECORD_PRIMARY, primary_);
        Put32(record, TAVRIN_RECORD_AUXILIARY, auxiliary_);
        return kOk;
    }

    // libfprint readers have no levels: they are kept for the device record only.
    uint32_t ApplyLevel() override { return kOk; }
    uint32_t SetPrimaryLevel(uint32_t level) override {
        primary_ = level;
        return kOk;
    }
    uint32_t SetSecondaryLevel(uint32_t level) override {
        secondary_ = level;
        return kOk;
    }
    uint32_t SetActive(bool) override { return kOk; }
    uint32_t SetAuxiliarySetting(uint32_t value) override {
        auxiliary_ = value;
        return kOk;
    }

    // No registers: writes are refused (the library ignores the answer) and reads give 0.
    uint32_t WriteRegister(uint8_t, uint8_t) override { return kFailed; }
    uint32_t ReadRegister(uint8_t) override { return 0; }

    // Level adjustment: a libfprint reader has no live picture, so each adjust frame is a real
    // capture (a finger placed within ten seconds); without one the frame is white with score
    // 0, so that the application's callback still sees every frame and can end the adjustment.
    uint32_t CaptureFrame(uint8_t *buffer, uint32_t, TAVRIN_WINDOW) override {
        if (!buffer || !flat_.fn || !reader_) return kFailed;
        const std::uint32_t result = TakeImage(buffer, kAdjustTimeoutMs);
        if (result != kOk) std::memset(buffer, 255, FrameBytes());
        const TavrinFrameReport report{sequence_++, 0, result == kOk ? kFullScore : 0, 0};
        flat_.fn(flat_.context, &report);
        return kOk;
    }

    // One capture is one image, reported as one frame; the capture ends with it.
    uint32_t Capture(uint8_t *buffer, uint32_t timeoutMs, TAVRIN_WINDOW, uint32_t) override {
        if (!buffer || !flat_.fn || !reader_) return kFailed;
        const std::uint32_t result = TakeImage(buffer, timeoutMs);
        if (result != kOk) return result;
        const TavrinFrameReport report{sequence_++, 0, kFullScore, 0};
        const std::uint32_t answer = flat_.fn(flat_.context, &report);
        // 0 (go on), 2 (finished) and 100 are the library's own answers; anything else is the
        // application stopping the capture.
        return answer == 0 || answer == 2 || answer == 100 ? kOk : kCancelled;
    }

    uint32_t SetFrameCallback(uint32_t kind, TavrinFrameCallback callback, void *context) override {
        if (kind == TAVRIN_FRAME_FLAT) {
            flat_ = Callback{callback, context};
            return kOk;
        }
        // Rolls cannot be taken: installing a roll callback is refused, removing one is fine.
        if (kind == TAVRIN_FRAME_ROLL && !callback) return kOk;
        return kFailed;
    }

    uint32_t Control(uint32_t code, const void *, uint32_t, void *out, uint32_t outSize,
                     uint32_t *bytesReturned) override {
        if (bytesReturned) *bytesReturned = 0;
        switch (code) {
        case TAVRIN_CONTROL_NO_BUFFERS: return kOk;
        case TAVRIN_CONTROL_FINGER_STATE:
            if (!out || outSize < 4 || !reader_) return kFailed;
            std::memset(out, 0, 4);
            static_cast<std::uint8_t *>(out)[0] = FingerPresent(reader_) ? 1 : 0;
            if (bytesReturned) *bytesReturned = 4;
            return kOk;
        case TAVRIN_CONTROL_READER_NAME:
            return reader_ ? AnswerText(info_.name, out, outSize, bytesReturned) : kFailed;
        case TAVRIN_CONTROL_READER_DRIVER:
            return reader_ ? AnswerText(info_.driver, out, outSize, bytesReturned) : kFailed;
        default: return kFailed;
        }
    }

    uint32_t ModelClass() override { return kModelClass; }

    uint32_t PreCapture(uint32_t, uint32_t *detail) override {
        if (detail) *detail = 0;
        return kOk;
    }

private:
    struct Callback {
        TavrinFrameCallback fn = nullptr;
        void *context = nullptr;
    };

    std::size_t FrameBytes() const { return std::size_t(frameWidth_) * std::size_t(frameHeight_); }

    // Captures one image and writes it, at 500 dpi and fitted to the frame, into buffer.
    std::uint32_t TakeImage(std::uint8_t *buffer, std::uint32_t timeoutMs) {
        CapturedImage image;
        const std::uint32_t result = CaptureImage(reader_, timeoutMs, image);
        if (result != kOk) return result;
        const GreyView taken{image.pixels.data(), image.width, image.height};
        const GreyImage resampled = ResampleTo500(taken, DpiFromPpmm(image.ppmm));
        const std::vector<std::uint8_t> frame = FitToFrame(resampled.view(), frameWidth_, frameHeight_);
        std::memcpy(buffer, frame.data(), frame.size());
        return kOk;
    }

    const int frameWidth_;
    const int frameHeight_;
    ReaderHandle *reader_ = nullptr;
    ReaderInfo info_;
    Callback flat_;
    std::uint32_t sequence_ = 0;
    std::uint32_t primary_ = 50;
    std::uint32_t secondary_ = 50;
    std::uint32_t auxiliary_ = 0;
};

}  // namespace

extern "C" {

TAVRIN_FPRINT_EXPORT uint32_t CreateISensor(uint64_t *, ISensor **sensorOut) {
    if (!sensorOut) return 1;
    *sensorOut = nullptr;
    int width = kDefaultFrameSide, height = kDefaultFrameSide;
    if (const char *frame = std::getenv("TAVRIN_FPRINT_FRAME"); frame && *frame && !ParseFrameSize(frame, width, height)) {
        std::fprintf(stderr, "tavrin-fprint: TAVRIN_FPRINT_FRAME must be WxH with sides %d..%d, not \"%s\"\n",
                     kMinFrameSide, kMaxFrameSide, frame);
        return 2;
    }
    std::string error;
    if (!AcquireService(error)) {
        std::fprintf(stderr, "tavrin-fprint: %s\n", error.c_str());
        return 3;
    }
    auto *sensor = new (std::nothrow) FprintSensor(width, height);
    if (!sensor) {
        ReleaseService();
        return 4;
    }
    *sensorOut = sensor;
    return 0;
}

TAVRIN_FPRINT_EXPORT void DestroyISensor(ISensor *sensor) {
    delete static_cast<FprintSensor *>(sensor);
}

}  // extern "C"
