// The module's one connection to libfprint. All libfprint and GLib calls of the module run on
// one worker thread that owns a private GLib main context; sensor objects hand it requests and
// wait for the answers. The libfprint context (with its device list) is made once per process
// and kept, so that a reader that went away stays gone and hot-plugged readers are added. The
// worker runs only while at least one sensor object exists.
//
// No GLib type appears in this header: the rest of the module is plain C++.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fprintdrv {

// Driver results of the module (0 = success). The library maps a capture's answer: 53 and 2 and
// 3 to a device error, 54 to a cancelled capture, anything else (57, 58) to a failed capture.
enum : std::uint32_t {
    kOk = 0,
    kFailed = 1,           // not supported, bad argument, no such instance
    kDeviceError = 2,      // libfprint reported a device or protocol error
    kDeviceBusy = 3,       // libfprint: the reader is busy with another request
    kDeviceRemoved = 53,   // the reader went away
    kCancelled = 54,       // the application's frame callback stopped the capture
    kTimeout = 57,         // no finger within the capture's timeout
    kRetry = 58,           // libfprint asks for another try (poor scan, no minutiae, ...)
};

struct ReaderInfo {
    std::string name;    // libfprint's product name
    std::string driver;  // libfprint's driver id
};

// One image as libfprint delivered it.
struct CapturedImage {
    int width = 0;
    int height = 0;
    double ppmm = 0;  // pixels per millimetre; 0 when libfprint does not know
    std::vector<std::uint8_t> pixels;
};

class ReaderHandle;  // an opened reader, defined in the source

// Starts the worker (and, the first time, libfprint and its device enumeration) for one more
// sensor object. False with a message when libfprint cannot be started.
bool AcquireService(std::string &error);
// The sensor object is gone; the last one stops the worker.
void ReleaseService();

// Opens instance `index` (0-based in libfprint's device order, image readers that are still
// present only). A reader open through another sensor object of the module is shared.
std::uint32_t OpenReader(int index, ReaderHandle **handle, ReaderInfo *info);
void CloseReader(ReaderHandle *handle);

// Captures one image, waiting for a finger at most timeoutMs.
std::uint32_t CaptureImage(ReaderHandle *handle, std::uint32_t timeoutMs, CapturedImage &image);

// True when libfprint reports a finger on the reader.
bool FingerPresent(ReaderHandle *handle);

}  // namespace fprintdrv
