// A simulated scanner driver module. The same source is built as librdrva.so, librdrvb.so and
// librdrvc.so (TAVRIN_SIM_TYPE 1, 2, 3); it honours the ISensor contract and is driven by the
// configuration file named in $TAVRIN_SIM_CONFIG (see README.md). It links nothing of the
// library: only the public headers.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "SimConfig.h"
#include "SimFrames.h"
#include "tavrin_sensor.h"

#ifndef TAVRIN_SIM_TYPE
#error "TAVRIN_SIM_TYPE must be 1, 2 or 3"
#endif
#ifndef TAVRIN_SIM_VERSION
// A bare comma list without parentheses, because it has to split into four macro arguments further
// down. A build may define its own.
#define TAVRIN_SIM_VERSION 1, 2, 0, 0
#endif
#ifndef TAVRIN_SIM_SIGNATURE
#define TAVRIN_SIM_SIGNATURE TAVRIN_VERSION_SIGNATURE
#endif
#ifndef TAVRIN_SIM_TRANSLATIONS
#define TAVRIN_SIM_TRANSLATIONS 1u
#endif

#define TAVRIN_SIM_NOTE2(sig, tr, ma, mi, bu, re) TAVRIN_VERSION_NOTE_INIT(sig, ma, mi, bu, re, tr)
// The version arrives as one argument, is expanded, and is then seen by the inner macro as four.
// Calling the inner macro directly with the unexpanded name would give it too few arguments.
#define TAVRIN_SIM_NOTE(sig, tr, version) TAVRIN_SIM_NOTE2(sig, tr, version)

#if defined(_WIN32)
#define TAVRIN_SIM_EXPORT __declspec(dllexport)
#else
#define TAVRIN_SIM_EXPORT __attribute__((visibility("default")))
extern "C" {
// The module's file version, read by the library from the file (never by loading it). A
// Windows build carries a version resource instead.
__attribute__((section(".note.tavrin.version"), used, aligned(4)))
const TavrinVersionNote tavrinDriverVersionNote =
    TAVRIN_SIM_NOTE(TAVRIN_SIM_SIGNATURE, TAVRIN_SIM_TRANSLATIONS, TAVRIN_SIM_VERSION);
}
#endif

namespace {

// Selects the configuration section, the device record layout and the number that starts each log
// line.
constexpr int kType = TAVRIN_SIM_TYPE;
constexpr std::uint32_t kEchoControl = 4096;  // copies input to output (pass-through tests)

// One simulated scanner. Calls are logged with a slot number, and most then ask Scripted whether
// the configuration dictates the answer for that slot; if so, the normal work of the capture,
// record and control calls is skipped. The setters, captures and record share type_, a private
// copy of the settings, so a level set through one call shows up in the others.
class SimSensor final : public ISensor {
public:
    // Members are initialised in declaration order, so config_ must stay declared before type_ and
    // frames_, which read it after the parameter has been moved from. Registers that the
    // configuration does not name start at 0.
    explicit SimSensor(sim::Config config)
        : config_(std::move(config)), type_(config_.types[kType]), frames_(config_.framesDir) {
        for (const auto &[reg, value] : type_.registers) registers_[reg] = value;
        Log("create");
    }
    ~SimSensor() { Log("destroy"); }

    // Succeeds for a listed instance and gives 1 for others. The number is not remembered, so
    // later calls behave the same whichever instance was opened.
    uint32_t Open(uint8_t instance, uint32_t flags) override {
        Log("slot1 " + std::to_string(instance) + " " + std::to_string(flags));
        if (Scripted(1)) return scripted_;
        for (int i : type_.instances)
            if (i == instance) return 0;
        return 1;
    }

    uint32_t GetDeviceRecord(uint8_t *record) override {
        Log("slot4");
        if (Scripted(4)) return scripted_;
        if (!record) return 1;
        std::memset(record, 0, TAVRIN_DEVICE_RECORD_SIZE);
        // Type 1 carries only the flat size, as two 32-bit fields; the other types carry roll and
        // flat sizes as 16-bit fields. The levels after them share one layout and show the latest
        // values set.
        if (kType == 1) {
            Put32(record, TAVRIN_RECORD_WIDTH, type_.flatWidth);
            Put32(record, TAVRIN_RECORD_HEIGHT, type_.flatHeight);
        } else {
            Put16(record, TAVRIN_RECORD_ROLL_WIDTH, type_.rollWidth);
            Put16(record, TAVRIN_RECORD_FLAT_WIDTH, type_.flatWidth);
            Put16(record, TAVRIN_RECORD_ROLL_HEIGHT, type_.rollHeight);
            Put16(record, TAVRIN_RECORD_FLAT_HEIGHT, type_.flatHeight);
        }
        Put32(record, TAVRIN_RECORD_SECONDARY, type_.secondary);
        Put32(record, TAVRIN_RECORD_PRIMARY, type_.primary);
        Put32(record, TAVRIN_RECORD_AUXILIARY, type_.auxiliary);
        return 0;
    }

    uint32_t ApplyLevel() override { return Simple(6, "slot6"); }
    // The level is stored even if a scripted answer reports failure. It is also the score of the
    // frames that CaptureFrame makes, so raising it from 30 to 60 doubles their contrast.
    uint32_t SetPrimaryLevel(uint32_t level) override {
        type_.primary = level;
        return Simple(8, "slot8 " + std::to_string(level));
    }
    uint32_t SetSecondaryLevel(uint32_t level) override {
        type_.secondary = level;
        return Simple(9, "slot9 " + std::to_string(level));
    }
    uint32_t SetActive(bool active) override {
        // Because of the short-circuit below, calls with false are not counted either, so the
        // start call of a result.11 script refers to calls with true.
        Log(std::string("slot11 ") + (active ? "1" : "0"));
        // A scripted answer applies to the "true" call; "false" always succeeds.
        return active && Scripted(11) ? scripted_ : 0;
    }
    uint32_t SetAuxiliarySetting(uint32_t value) override {
        type_.auxiliary = value;
        return Simple(13, "slot13 " + std::to_string(value));
    }
    uint32_t WriteRegister(uint8_t address, uint8_t value) override {
        registers_[address] = value;
        return Simple(16, "slot16 " + std::to_string(address) + " " + std::to_string(value));
    }
    // The return value is the register's content, not a status, so no script is consulted and
    // result.17 has no effect.
    uint32_t ReadRegister(uint8_t address) override {
        Log("slot17 " + std::to_string(address));
        return registers_[address];
    }

    // Makes a single flat frame, using the primary level as its score, and reports it through the
    // flat callback before returning. The callback's answer is only logged. The buffer must hold
    // flatWidth times flatHeight bytes.
    uint32_t CaptureFrame(uint8_t *buffer, uint32_t flags, TAVRIN_WINDOW) override {
        Log("slot19 " + std::to_string(flags));
        if (Scripted(19)) return scripted_;
        if (!buffer || !callbacks_[TAVRIN_FRAME_FLAT].fn) return 1;
        std::string error;
        if (!frames_.Render(buffer, type_.flatWidth, type_.flatHeight, frameCount_, type_.primary, type_.fingers,
                            error))
            return Fail(error);
        Stamp(buffer);
        const TavrinFrameReport report{frameCount_++, 0, type_.primary, type_.status};
        const uint32_t answer = callbacks_[TAVRIN_FRAME_FLAT].fn(callbacks_[TAVRIN_FRAME_FLAT].context, &report);
        Log("frame " + std::to_string(report.Sequence) + " " + std::to_string(report.Score) + " " +
            std::to_string(answer));
        return 0;
    }

    // Delivers frames into the same buffer until the callback ends the capture, a triggered roll
    // is complete or the virtual time runs out. An installed roll callback makes it a roll, with
    // the roll size and one finger; otherwise it is flat. The buffer must fit the size chosen.
    uint32_t Capture(uint8_t *buffer, uint32_t timeoutMs, TAVRIN_WINDOW, uint32_t quality) override {
        Log("slot21 " + std::to_string(timeoutMs) + " " + std::to_string(quality));
        if (Scripted(21)) return scripted_;
        const bool roll = callbacks_[TAVRIN_FRAME_ROLL].fn != nullptr;
        const Callback &cb = callbacks_[roll ? TAVRIN_FRAME_ROLL : TAVRIN_FRAME_FLAT];
        if (!buffer || !cb.fn) return 1;
        const uint32_t width = roll ? type_.rollWidth : type_.flatWidth;
        const uint32_t height = roll ? type_.rollHeight : type_.flatHeight;
        // 64 bits wide so that the sum cannot wrap below a timeout close to the 32-bit maximum.
        uint64_t elapsed = 0;
        bool triggered = false;
        uint32_t afterTrigger = 0;
        for (uint32_t i = 0;; ++i) {
            // Time is added before the check, so a timeout of 1000 with 100 ms frames delivers ten
            // frames, and the eleventh step, at 1100, returns 57.
            elapsed += type_.frameMs;
            if (elapsed > timeoutMs) {
                Log("timeout");
                return 57;
            }
            // The score index restarts with each capture while frameCount_ runs on. With the
            // eleven default scores, every frame from the eleventh on gets 80.
            const uint32_t score = type_.scores[std::min<std::size_t>(i, type_.scores.size() - 1)];
            std::string error;
            if (!frames_.Render(buffer, width, height, frameCount_, score, roll ? 1 : type_.fingers, error))
                return Fail(error);
            Stamp(buffer);
            const TavrinFrameReport report{frameCount_++, 0, score, type_.status};
            const uint32_t answer = cb.fn(cb.context, &report);
            Log("frame " + std::to_string(report.Sequence) + " " + std::to_string(score) + " " +
                std::to_string(answer));
            if (answer == 2) return 0;                            // the library has what it wants
            if (answer != 0 && answer != 100) return 54;          // cancelled by the application
            // Tested before the trigger is set below, so the trigger frame itself is not counted:
            // with rollFrames 5, the capture ends after the fifth frame that follows it.
            if (triggered && ++afterTrigger >= type_.rollFrames) return 0;  // roll complete
            if (answer == 100 && roll) triggered = true;          // the roll starts after this frame
            // This is a real pause for pacing; it does not count towards the virtual timeout.
            if (config_.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(config_.delayMs));
        }
    }

    // A null callback uninstalls, and removing the roll callback turns Capture back to flat
    // frames. A scripted answer returns before the table is touched, leaving the previous callback
    // in place. The kind check also guards the array index.
    uint32_t SetFrameCallback(uint32_t kind, TavrinFrameCallback callback, void *context) override {
        Log("slot23 " + std::to_string(kind) + " " + (callback ? "set" : "null"));
        if (Scripted(23)) return scripted_;
        if (kind != TAVRIN_FRAME_FLAT && kind != TAVRIN_FRAME_ROLL) return 1;
        callbacks_[kind] = Callback{callback, context};
        return 0;
    }

    uint32_t Control(uint32_t code, const void *in, uint32_t inSize, void *out, uint32_t outSize,
                     uint32_t *bytesReturned) override {
        Log("slot26 " + std::to_string(code) + " " + std::to_string(inSize) + " " + std::to_string(outSize));
        // Cleared first so that the refusals below report no output.
        if (bytesReturned) *bytesReturned = 0;
        if (Scripted(26)) return scripted_;
        // The slot script wins over the answer for a single code. A configured answer of 0 falls
        // through to the switch, so the call still does its normal work.
        if (const auto it = type_.controls.find(code); it != type_.controls.end() && it->second != 0) return it->second;
        switch (code) {
        case TAVRIN_CONTROL_NO_BUFFERS: return 0;
        case TAVRIN_CONTROL_FINGER_STATE:
            if (!out || outSize < 4) return 1;
            std::memset(out, 0, 4);
            static_cast<uint8_t *>(out)[0] = type_.fingerOn ? 1 : 0;
            if (bytesReturned) *bytesReturned = 4;
            return 0;
        case kEchoControl: {
            // A short output buffer truncates without an error: 10 bytes in and room for 4 copies
            // 4 and returns 0. With nothing to copy, memcpy is skipped because the pointers may be
            // null.
            const uint32_t n = std::min(inSize, outSize);
            if (n) std::memcpy(out, in, n);
            if (bytesReturned) *bytesReturned = n;
            return 0;
        }
        default: return 1;
        }
    }

    // Returns the class itself rather than a status, so a result.27 line in the configuration has
    // no effect.
    uint32_t ModelClass() override {
        Log("slot27");
        return type_.modelClass;
    }

    uint32_t PreCapture(uint32_t level, uint32_t *detail) override {
        Log("slot28 " + std::to_string(level));
        if (detail) *detail = 0;
        return Scripted(28) ? scripted_ : 0;
    }

private:
    // The context is handed back as the first argument of each call to fn and is not used
    // otherwise.
    struct Callback {
        TavrinFrameCallback fn = nullptr;
        void *context = nullptr;
    };

    // Low byte first, whatever the host's byte order: 800 is 0x320 and is stored as 0x20, 0x03.
    // Bits above 16 are dropped.
    static void Put16(uint8_t *r, int at, uint32_t v) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    static void Put32(uint8_t *r, int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    // Counts the call and tells whether a scripted answer (left in scripted_) applies to it.
    bool Scripted(int slot) {
        // Calls are counted even when the slot has no script. With fromCall 3, calls 1 and 2 run
        // normally and the third and later ones get the code. The bool is separate from the code
        // because a scripted 0 also replaces the normal work.
        const uint32_t call = ++calls_[slot];
        const auto it = type_.results.find(slot);
        if (it == type_.results.end() || call < it->second.fromCall) return false;
        scripted_ = it->second.code;
        return true;
    }
    uint32_t Simple(int slot, const std::string &line) {
        Log(line);
        return Scripted(slot) ? scripted_ : 0;
    }
    // The caller gets only the number 3, so the text goes to stderr and the log.
    uint32_t Fail(const std::string &error) {
        std::fprintf(stderr, "rdrvsim: %s\n", error.c_str());
        Log("error " + error);
        return 3;
    }
    // Must run after Render, which overwrites the buffer, and before frameCount_ is advanced, so
    // that the pixel matches the low byte of the report's sequence number; frame 256 stamps 0.
    void Stamp(uint8_t *buffer) const {
        if (type_.stamp) buffer[0] = static_cast<uint8_t>(frameCount_);
    }
    // Opening in append mode and closing for each line puts it on file at once and lets several
    // sensors share one log. If the file cannot be opened, the line is dropped.
    void Log(const std::string &line) const {
        if (config_.logFile.empty()) return;
        if (std::FILE *f = std::fopen(config_.logFile.c_str(), "a")) {
            std::fprintf(f, "%d %s\n", kType, line.c_str());
            std::fclose(f);
        }
    }

    sim::Config config_;
    sim::TypeConfig type_;
    sim::FrameSource frames_;
    uint8_t registers_[256]{};
    Callback callbacks_[3];
    // Indexed by slot; its last index, 28, is also the highest slot that the configuration parser
    // accepts.
    uint32_t calls_[29]{};
    uint32_t scripted_ = 0;
    // Runs on across CaptureFrame and Capture for the life of the object, and also picks the image
    // that Render shows.
    uint32_t frameCount_ = 0;
};

}  // namespace

extern "C" {

// The configuration is read again for each sensor, so an edited file takes effect at the next
// creation. The output is nulled before anything can fail. Returns 1 for a null output pointer, 2
// for a configuration error and 4 for an exception, which must not leave a function with C
// linkage.
TAVRIN_SIM_EXPORT uint32_t CreateISensor(uint64_t *, ISensor **sensorOut) {
    if (!sensorOut) return 1;
    *sensorOut = nullptr;
    try {
        sim::Config config;
        std::string error;
        if (!sim::LoadConfig(config, error)) {
            std::fprintf(stderr, "rdrvsim: %s\n", error.c_str());
            return 2;
        }
        // A type without a section is a driver with no scanner attached: no instance opens.
        *sensorOut = new SimSensor(std::move(config));
        return 0;
    } catch (...) {
        return 4;
    }
}

TAVRIN_SIM_EXPORT void DestroyISensor(ISensor *sensor) {
    // The cast to the concrete class makes delete run ~SimSensor whether or not ISensor has a
    // virtual destructor. The pointer must come from this module's CreateISensor; null is allowed.
    delete static_cast<SimSensor *>(sensor);
}

}  // extern "C"
