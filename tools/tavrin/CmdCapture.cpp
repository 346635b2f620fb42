/*
 * Captures one image from a scanner and writes it as a PGM file, with an optional PPM of the
 * preview display. RunCapture parses and checks the options before it touches the library, then
 * initialises a context, opens the device, captures, saves and terminates. While the capture runs,
 * ShowFrame redraws a status line from a LiveLine that lives on RunCapture's stack and is passed
 * through UserData. After initialisation, each exit path has to terminate the context.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Command.h"
#include "imageio/ImageFile.h"
#include "tavrin.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage =
    "capture --mode flat|two|roll [--device ID] [--timeout MS] [--quality Q] [--trigger T] -o IMAGE "
    "[--preview IMAGE [--preview-size WxH]]";

struct LiveLine {
    uint32_t frames = 0;
    uint32_t best = 0;
};

int32_t ShowFrame(CaptureFrame *frame, void *userData) {
    auto *live = static_cast<LiveLine *>(userData);
    ++live->frames;
    live->best = std::max(live->best, frame->Score);
    std::fprintf(stderr, "\rframe %5u  score %3u  best %3u", live->frames, frame->Score, live->best);
    std::fflush(stderr);
    return 0;
}

// Base 0 lets the text choose the radix: "0x1F" gives 31, "010" gives 8 and "10" gives 10. A
// leading minus is refused up front because strtoul would wrap it to a large positive value. The
// upper bound matters where unsigned long has 64 bits. On failure value is left alone, so a
// default already stored there survives.
bool ParseNumber(const std::string &text, uint32_t &value) {
    if (text.empty() || text[0] == '-') return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

int RunCapture(const Args &input) {
    Args args = input;
    std::string mode, output, preview, device, timeout, quality, trigger, previewSize;
    // --output is looked up only when -o is not found.
    if (!TakeOption(args, "--mode", mode) || (!TakeOption(args, "-o", output) && !TakeOption(args, "--output", output)))
        return Usage(kUsage);
    TakeOption(args, "--device", device);
    TakeOption(args, "--timeout", timeout);
    TakeOption(args, "--quality", quality);
    TakeOption(args, "--trigger", trigger);
    TakeOption(args, "--preview", preview);
    TakeOption(args, "--preview-size", previewSize);
    // Each recognised option has been taken out by now, so whatever remains is unknown or repeated
    // and is refused.
    if (!args.empty()) return Usage(kUsage);
#if defined(_WIN32)
    // On Windows the final display goes to a window (an HWND), not to an image.
    if (!preview.empty()) {
        std::fprintf(stderr, "tavrin: --preview is not available on Windows\n");
        return kExitUsage;
    }
#endif

    CaptureParams params{};
    // An unknown mode becomes -1, which the check below turns into a usage error.
    params.Mode = mode == "roll" ? 0 : mode == "flat" ? 1 : mode == "two" ? 2 : -1;
    params.Timeout = params.Quality = params.RollTrigger = 0xFFFFFFFF;  // the context's defaults
    uint32_t deviceId = 0x00FF;                                         // the automatic choice
    // Options that were not given skip parsing and keep the defaults set above. The device ID is
    // limited to 16 bits because it is cast to uint16_t when the device is opened; without the
    // limit 0x10001 would silently become 1.
    if (params.Mode < 0 || (!device.empty() && (!ParseNumber(device, deviceId) || deviceId > 0xFFFF)) ||
        (!timeout.empty() && !ParseNumber(timeout, params.Timeout)) ||
        (!quality.empty() && !ParseNumber(quality, params.Quality)) ||
        (!trigger.empty() && !ParseNumber(trigger, params.RollTrigger)))
        return Usage(kUsage);

    TAVRIN_HANDLE h = nullptr;
    if (Tavrin_Init(&h) != TAVRIN_OK) return kExitFailure;
    // For failures after Tavrin_Init has succeeded: reports the code, ends the context and yields
    // the exit status to return.
    auto fail = [&h](const char *what, uint32_t rc) {
        std::fprintf(stderr, "tavrin: %s failed with result %u\n", what, rc);
        Tavrin_Terminate(&h);
        return kExitFailure;
    };
    uint32_t rc = Tavrin_OpenDevice(h, static_cast<uint16_t>(deviceId));
    if (rc != TAVRIN_OK) return fail("opening the scanner", rc);

    io::RgbImage shown;
#if !defined(_WIN32)
    // Declared outside the if block because params.Window points at it until the capture has
    // returned.
    TavrinDisplaySurface surface{};
    if (!preview.empty()) {
        DeviceInfo info{};
        rc = Tavrin_GetDeviceInfo(h, 0x00FF, 0, &info);
        if (rc != TAVRIN_OK) return fail("reading the device information", rc);
        // The flat image size is the default preview size; --preview-size replaces both values, so
        // "400x300" gives w 400 and ht 300.
        uint32_t w = info.FlatWidth, ht = info.FlatHeight;
        if (!previewSize.empty()) {
            const auto x = previewSize.find('x');
            if (x == std::string::npos || !ParseNumber(previewSize.substr(0, x), w) ||
                !ParseNumber(previewSize.substr(x + 1), ht) || w == 0 || ht == 0 || w > 8192 || ht > 8192) {
                Tavrin_Terminate(&h);
                return Usage(kUsage);
            }
        }
        shown.width = static_cast<int>(w);
        shown.height = static_cast<int>(ht);
        shown.pixels.assign(std::size_t{w} * ht * 3, 0);
        // The surface borrows the pixel buffer of shown, which must therefore not be resized or
        // destroyed before the capture returns.
        surface = TavrinDisplaySurface{w, ht, shown.pixels.data()};
        params.Window = &surface;
    }
#endif

    LiveLine live;
    params.Callback = &ShowFrame;
    params.UserData = &live;
    ScanImage image{};
    rc = Tavrin_Capture(h, &image, &params);
    // Ends the status line, which ShowFrame redraws with a carriage return and no newline.
    std::fprintf(stderr, "\n");
    if (rc != TAVRIN_OK) return fail("the capture", rc);

    std::string error;
    // The outcome is kept rather than acted on at once, so that the image is freed and the context
    // terminated before a write error returns.
    const bool written = io::WritePgm(output, image.Pixels, static_cast<int>(image.Width),
                                      static_cast<int>(image.Height), error);
    std::printf("captured %ux%u (%s) in %u frames, best score %u\n", image.Width, image.Height, mode.c_str(),
                live.frames, live.best);
    Tavrin_FreeImage(h, &image);
    Tavrin_Terminate(&h);
    if (!written) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitFailure;
    }
    // The context is already gone here, but shown owns its pixels and can still be written. A roll
    // capture prints the note and still writes the file.
    if (!preview.empty()) {
        if (params.Mode == 0) std::fprintf(stderr, "note: roll captures have no final display\n");
        if (!io::WritePpm(preview, shown, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("capture", kUsage, "capture an image from a scanner, with a live frame line", RunCapture);
}  // namespace tavrin::cli
