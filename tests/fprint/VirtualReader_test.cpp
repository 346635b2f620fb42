// The libfprint driver module against libfprint's virtual image reader: a feeder thread plays
// the finger through the reader's socket ($FP_VIRTUAL_IMAGE), the library drives the module.
#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/TestData.h"
#include "tavrin.h"
#include "tavrin_sensor.h"

#ifndef TAVRIN_FPRINT_DRIVER_DIR
#error "TAVRIN_FPRINT_DRIVER_DIR must name the directory of the libfprint driver module"
#endif
#ifndef TAVRIN_FPRINT_DRIVER_FILE
#error "TAVRIN_FPRINT_DRIVER_FILE must name the libfprint driver module"
#endif
#ifndef TAVRIN_FPRINT_DEVICE_TYPE
// Used when the build does not choose a type. Several expectations below depend on it, such as the
// roll capability and the answer to a roll capture.
#define TAVRIN_FPRINT_DEVICE_TYPE 1
#endif

namespace tavrin::test {
namespace {

// The type fills the low byte and the instance the high byte; instance 1 would be kDeviceId |
// 0x0100.
constexpr uint16_t kDeviceId = TAVRIN_FPRINT_DEVICE_TYPE;  // instance 0
constexpr int kFrameWidth = 388, kFrameHeight = 374;       // fvc2002_db1_b images fill the frame
const char *const kModuleFile = TAVRIN_FPRINT_DRIVER_FILE;

// One message of the virtual reader's protocol: two native ints, then the pixels of an image.
struct Message {
    int32_t first = 0, second = 0;
    std::vector<uint8_t> pixels;
};
// Width goes first, then height, then one byte per pixel.
Message Image(const io::GreyImage &image) { return Message{image.width, image.height, image.pixels}; }
// The commands used here have a negative first number, which no image width can be, and carry no
// pixels.
Message Command(int32_t command, int32_t argument) { return Message{command, argument, {}}; }

// Connects to the reader's socket (retrying while libfprint sets it up), sends the messages and
// keeps the connection until destroyed.
class Feeder {
public:
    // The thread is started in the body and not in the initialiser list because thread_ is
    // declared before fd_ and sent_. By this point both have their initial values, so the thread
    // cannot have its writes overwritten by them.
    Feeder(std::string path, std::vector<Message> messages) {
        thread_ = std::thread([this, path = std::move(path), messages = std::move(messages)] { Run(path, messages); });
    }
    // The join comes first because the thread is what sets fd_. It can block until the messages
    // are sent, or for about ten seconds if no connection comes about. Closing only here keeps the
    // reader connected for the whole of the capture made during the Feeder's life.
    ~Feeder() {
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    bool sent() const { return sent_; }

private:
    void Run(const std::string &path, const std::vector<Message> &messages) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and one byte is held back, so the path stays terminated; a path
        // too long for sun_path would be cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each attempt takes a new socket, since one whose connect has failed cannot be relied
            // on for another try.
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) break;
            if (fd_ >= 0) close(fd_);
            // Marks the descriptor as closed, so the destructor does not close it again and the
            // check after the loop sees that no connection was made.
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (fd_ < 0) return;
        for (const Message &m : messages) {
            const int32_t head[2] = {m.first, m.second};
            // A command has no pixels; WriteAll then gets size 0 and returns true without touching
            // the pointer.
            if (!WriteAll(head, sizeof head) || !WriteAll(m.pixels.data(), m.pixels.size())) return;
        }
        sent_ = true;
    }
    bool WriteAll(const void *data, std::size_t size) {
        const auto *p = static_cast<const uint8_t *>(data);
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test program. send may take only part of the data, so the
            // loop goes on from where it stopped.
            const ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            p += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    std::thread thread_;
    int fd_ = -1;
    bool sent_ = false;
};

int32_t CountFrames(CaptureFrame *frame, void *userData) {
    auto *frames = static_cast<std::vector<CaptureFrame> *>(userData);
    frames->push_back(*frame);
    return 0;
}

// The iterator's own descriptor is in the listing as well. It adds the same amount to each count,
// so differences between two counts remain right.
std::size_t OpenFileCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}
std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

class VirtualReader : public ::testing::Test {
protected:
    // libfprint reads $FP_VIRTUAL_IMAGE once per process, when the module first starts it: one
    // socket directory serves every test of the process.
    static std::string Directory() {
        // Kept in a plain array: it must still be there when the exit handler removes it.
        static char dir[64] = "";
        // Only the first successful call creates the directory and registers its removal; later
        // calls return the same path.
        if (dir[0] == '\0') {
            std::strcpy(dir, "/tmp/tavrin-fprint-XXXXXX");
            if (!mkdtemp(dir)) {
                // mkdtemp may have left the template in the array. Emptying it makes this call
                // report failure, which SetUp asserts on, and lets the next call try again.
                dir[0] = '\0';
                return {};
            }
            std::atexit([] {
                // The error_code form does not throw on a file system error, which matters in an
                // exit handler, where an escaping exception would terminate the program.
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
            });
        }
        return dir;
    }

    void SetUp() override {
        ASSERT_FALSE(Directory().empty());
        socketPath = Directory() + "/reader";
        // The whole environment is set before Tavrin_Init, so it is in place before the library or
        // the driver module starts.
        setenv("FP_VIRTUAL_IMAGE", socketPath.c_str(), 1);
        setenv("TAVRIN_DRIVER_DIR", TAVRIN_FPRINT_DRIVER_DIR, 1);
        setenv("TAVRIN_CONFIG_DIR", (Directory() + "/config").c_str(), 1);
        setenv("TAVRIN_FPRINT_FRAME", (std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight)).c_str(), 1);
        ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    }
    void TearDown() override {
        // The handle is still null if SetUp stopped early. Several tests end with the device open,
        // so this call is also what finishes their session before the next test starts one.
        if (h) Tavrin_Terminate(&h);
    }

    // A finger image of fvc2002_db1_b (388 x 374), or an empty one when the data is absent.
    static io::GreyImage Finger(int finger, int impression) {
        const std::string path = DataDir() + "/fvc2002_db1_b/" + std::to_string(finger) + "_" +
                                 std::to_string(impression) + ".pgm";
        // Callers recognise the missing file by the empty pixels and skip, whereas a file that
        // exists but cannot be loaded goes through LoadImageOrFail.
        if (!std::filesystem::exists(path)) return {};
        return LoadImageOrFail(path);
    }

    // A flat capture while the feeder sends `messages`.
    uint32_t CaptureWith(std::vector<Message> messages, ScanImage &image, uint32_t timeout = 10000) {
        // The feeder is a local so that it outlives the capture: it starts connecting before
        // Tavrin_Capture is called and is joined and closed only after the result is known.
        Feeder feeder(socketPath, std::move(messages));
        CaptureParams params{nullptr, timeout, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, CountFrames, &frames};
        // Clearing the image lets a test check that a failed capture left Pixels null. Nothing is
        // freed here, so pixels from an earlier capture must be released by the caller first.
        image = ScanImage{};
        return Tavrin_Capture(h, &image, &params);
    }

    std::vector<uint8_t> TemplateOf(const ScanImage &image) {
        ProcessParams params{TAVRIN_TEMPLATE_ISO, {1, 0}};
        TemplateSet set{};
        // An EXPECT and not an ASSERT, because the fatal form cannot be used in a function that
        // returns a value. On failure the set normally stays at its zero count and an empty vector
        // goes back, which the caller asserts against.
        EXPECT_EQ(Tavrin_Process(h, &params, &image, &set, nullptr), TAVRIN_OK);
        if (set.Count != 1) return {};
        // The bytes are copied out before the library's set is released on the next line.
        std::vector<uint8_t> bytes(set.Entries[0].Data, set.Entries[0].Data + set.Entries[0].Size);
        Tavrin_FreeTemplates(h, &set);
        return bytes;
    }

    std::string socketPath;
    TAVRIN_HANDLE h = nullptr;
    std::vector<CaptureFrame> frames;
};

TEST_F(VirtualReader, EnumerationListsTheReaderAsAFlatOnlyScanner) {
    uint32_t count = 0;
    uint16_t *ids = nullptr;
    DeviceListEntry *entries = nullptr;
    ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, &entries), TAVRIN_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(ids[0], kDeviceId);
    EXPECT_EQ(entries[0].Type, TAVRIN_FPRINT_DEVICE_TYPE);
    EXPECT_EQ(entries[0].Index, 0);
    if (TAVRIN_FPRINT_DEVICE_TYPE == 1) {
        EXPECT_EQ(entries[0].RollCapable, 0u);
    }

    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    DeviceInfo info{};
    ASSERT_EQ(Tavrin_GetDeviceInfo(h, kDeviceId, 0, &info), TAVRIN_OK);
    EXPECT_EQ(info.FlatWidth, uint32_t(kFrameWidth));
    EXPECT_EQ(info.FlatHeight, uint32_t(kFrameHeight));
    // libfprint's own names of the reader.
    char text[128]{};
    uint32_t returned = 0;
    ASSERT_EQ(Tavrin_DeviceIoControl(h, TAVRIN_CONTROL_READER_DRIVER, nullptr, 0, text, sizeof text, &returned),
              TAVRIN_OK);
    EXPECT_STREQ(text, "virtual_image");
    // The returned size includes the terminating zero: 13 characters and 1 make 14.
    EXPECT_EQ(returned, std::strlen("virtual_image") + 1);
    ASSERT_EQ(Tavrin_DeviceIoControl(h, TAVRIN_CONTROL_READER_NAME, nullptr, 0, text, sizeof text, &returned),
              TAVRIN_OK);
    EXPECT_GT(std::strlen(text), 0u);
    // Two bytes cannot hold the name and its terminator, and the call is expected to fail rather
    // than cut the text.
    EXPECT_EQ(Tavrin_DeviceIoControl(h, TAVRIN_CONTROL_READER_NAME, nullptr, 0, text, 2, &returned),
              TAVRIN_ERR_CONTROL_FAILED);
    // Only instance 0 exists.
    EXPECT_EQ(Tavrin_CloseDevice(h, kDeviceId), TAVRIN_OK);
    EXPECT_EQ(Tavrin_OpenDevice(h, uint16_t(kDeviceId | 0x0100)), TAVRIN_ERR_NO_DEVICE);
}

TEST_F(VirtualReader, CapturedFingerIsTheImageSentAndMatchesItsOtherImpression) {
    TAVRIN_REQUIRE_DATA();
    const io::GreyImage first = Finger(101, 1), second = Finger(101, 2);
    if (first.pixels.empty() || second.pixels.empty()) GTEST_SKIP() << "fvc2002_db1_b not found";
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x00FF), TAVRIN_OK);

    ScanImage a{}, b{};
    ASSERT_EQ(CaptureWith({Image(first)}, a), TAVRIN_OK);
    ASSERT_EQ(a.Width, uint32_t(first.width));
    ASSERT_EQ(a.Height, uint32_t(first.height));
    EXPECT_EQ(a.Kind, 1u);
    EXPECT_EQ(std::vector<uint8_t>(a.Pixels, a.Pixels + std::size_t(a.Width) * a.Height), first.pixels);
    // Checked before the second capture, because frames is only ever appended to and would then
    // hold two entries.
    ASSERT_EQ(frames.size(), 1u);  // one image, one frame
    EXPECT_EQ(frames[0].Score, 100u);

    ASSERT_EQ(CaptureWith({Image(second)}, b), TAVRIN_OK);
    const std::vector<uint8_t> ta = TemplateOf(a), tb = TemplateOf(b);
    ASSERT_FALSE(ta.empty());
    ASSERT_FALSE(tb.empty());
    // The entries point into ta and tb without copying, so both vectors must live until the
    // comparison is done. The cast is needed only because the Data field is not const.
    const TemplateEntry ea{0, uint32_t(ta.size()), const_cast<uint8_t *>(ta.data())};
    const TemplateEntry eb{0, uint32_t(tb.size()), const_cast<uint8_t *>(tb.data())};
    EXPECT_EQ(Tavrin_CompareTwo(h, TAVRIN_TEMPLATE_ISO, &ea, TAVRIN_TEMPLATE_ISO, &eb, 5, nullptr, nullptr), TAVRIN_OK);
    Tavrin_FreeImage(h, &a);
    Tavrin_FreeImage(h, &b);
}

TEST_F(VirtualReader, SmallerImagesAreCentredInTheFrameOnWhite) {
    TAVRIN_REQUIRE_DATA();
    const auto set = ListDataSet("fvc2000_db1_b");  // 300 x 300
    if (set.empty()) GTEST_SKIP() << "fvc2000_db1_b not found";
    const io::GreyImage small = LoadImageOrFail(set.front().path);
    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    ScanImage image{};
    ASSERT_EQ(CaptureWith({Image(small)}, image), TAVRIN_OK);
    ASSERT_EQ(image.Width, uint32_t(kFrameWidth));
    ASSERT_EQ(image.Height, uint32_t(kFrameHeight));
    // For a 300 x 300 image the margins are (388 - 300) / 2 = 44 columns and (374 - 300) / 2 = 37
    // rows, so frame pixel (44, 37) must be the image's first pixel.
    const int ox = (kFrameWidth - small.width) / 2, oy = (kFrameHeight - small.height) / 2;
    // Differences are counted so that a shifted image gives one failure with a number instead of
    // one for each pixel.
    std::size_t mismatches = 0;
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool inside = x >= ox && x < ox + small.width && y >= oy && y < oy + small.height;
            const uint8_t expected = inside ? small.pixels[std::size_t(y - oy) * small.width + (x - ox)] : 255;
            mismatches += image.Pixels[std::size_t(y) * kFrameWidth + x] != expected;
        }
    EXPECT_EQ(mismatches, 0u);
    Tavrin_FreeImage(h, &image);
}

TEST_F(VirtualReader, FailedCapturesGiveTheirResultsAndLeaveTheReaderUsable) {
    TAVRIN_REQUIRE_DATA();
    const io::GreyImage finger = Finger(102, 1);
    if (finger.pixels.empty()) GTEST_SKIP() << "fvc2002_db1_b not found";
    const io::GreyImage blank{kFrameWidth, kFrameHeight,
                              std::vector<uint8_t>(std::size_t(kFrameWidth) * kFrameHeight, 255)};
    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    struct Case {
        const char *what;
        std::vector<Message> messages;
        uint32_t timeout;
        uint32_t result;
    };
    // A timeout, an image without minutiae and a retry request (-1) must all answer that the
    // capture failed, while a reader error (-2) must answer a device error. The second number of a
    // command selects the particular retry or error.
    const Case cases[] = {
        {"nothing sent before the timeout", {}, 1000, TAVRIN_ERR_CAPTURE_FAILED},
        {"a blank image (libfprint finds no minutiae)", {Image(blank)}, 10000, TAVRIN_ERR_CAPTURE_FAILED},
        {"retry: general", {Command(-1, 0)}, 10000, TAVRIN_ERR_CAPTURE_FAILED},
        {"retry: centre the finger", {Command(-1, 2)}, 10000, TAVRIN_ERR_CAPTURE_FAILED},
        {"error: general", {Command(-2, 0)}, 10000, TAVRIN_ERR_CAPTURE_DEVICE},
        {"error: protocol", {Command(-2, 5)}, 10000, TAVRIN_ERR_CAPTURE_DEVICE},
        {"error: busy", {Command(-2, 4)}, 10000, TAVRIN_ERR_CAPTURE_DEVICE},
    };
    for (const Case &c : cases) {
        ScanImage image{};
        // The successful capture at the end of the previous round added a frame, which would break
        // the check for no frames below.
        frames.clear();
        EXPECT_EQ(CaptureWith(c.messages, image, c.timeout), c.result) << c.what;
        EXPECT_EQ(image.Pixels, nullptr) << c.what;
        EXPECT_TRUE(frames.empty()) << c.what;
        // The reader takes the next finger as usual.
        ASSERT_EQ(CaptureWith({Image(finger)}, image), TAVRIN_OK) << "after " << c.what;
        EXPECT_EQ(std::vector<uint8_t>(image.Pixels, image.Pixels + finger.pixels.size()), finger.pixels);
        Tavrin_FreeImage(h, &image);
    }
}

TEST_F(VirtualReader, WhatTheReaderCannotDoIsRefusedClearly) {
    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    ScanImage image{};
    // The fifth value is 0 here where CaptureWith passes 1 for a flat capture. No feeder is
    // running, so the refusal has to come without an image.
    CaptureParams roll{nullptr, 1000, 50, 30, 0, CountFrames, &frames};
    // Type 1: no roll capability (the library refuses); types 2 and 3: the driver refuses the
    // roll callback.
    EXPECT_EQ(Tavrin_Capture(h, &image, &roll),
              TAVRIN_FPRINT_DEVICE_TYPE == 1 ? TAVRIN_ERR_CAPTURE_FAILED : TAVRIN_ERR_CALLBACK_REFUSED);
    EXPECT_EQ(image.Pixels, nullptr);
    EXPECT_TRUE(frames.empty());
    // Starts at 7 so that the zero expected below proves the read wrote it; returned starts at 9
    // for the same reason.
    uint8_t value = 7;
    EXPECT_EQ(Tavrin_WriteDataToDevice(h, 155, 1), TAVRIN_OK);  // the library ignores the answer
    EXPECT_EQ(Tavrin_ReadDataFromDevice(h, 155, &value), TAVRIN_OK);
    EXPECT_EQ(value, 0);
    uint8_t echo[4]{};
    uint32_t returned = 9;
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 4096, "abcd", 4, echo, 4, &returned), TAVRIN_ERR_CONTROL_FAILED);
    EXPECT_EQ(returned, 0u);
}

int32_t KeepFirstAdjustFrame(uint32_t *level, uint8_t *frame, void *userData) {
    auto *kept = static_cast<std::vector<uint8_t> *>(userData);
    // Copies a full frame of 388 * 374 = 145112 bytes, relying on the size that SetUp put in
    // TAVRIN_FPRINT_FRAME.
    kept->assign(frame, frame + std::size_t(kFrameWidth) * kFrameHeight);
    *level = 60;
    return 1;  // done after one frame
}

TEST_F(VirtualReader, AdjustmentFramesAreRealCaptures) {
    TAVRIN_REQUIRE_DATA();
    const io::GreyImage finger = Finger(103, 1);
    if (finger.pixels.empty()) GTEST_SKIP() << "fvc2002_db1_b not found";
    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    std::vector<uint8_t> kept;
    AdjustParams params{};
    params.Callback = KeepFirstAdjustFrame;
    params.UserData = &kept;
    {
        // The inner scope joins the feeder and closes its connection before the kept frame is
        // compared.
        Feeder feeder(socketPath, {Image(finger)});
        ASSERT_EQ(Tavrin_AdjustDevice(h, &params), TAVRIN_OK);
    }
    EXPECT_EQ(kept, finger.pixels);
}

TEST_F(VirtualReader, FingerStateIsAnsweredThroughTheControlCall) {
    // libfprint tracks the finger while it waits for one; between captures there is none.
    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    // The nines show that all four bytes are really written, since the expected state is all
    // zeros.
    uint8_t state[4]{9, 9, 9, 9};
    uint32_t returned = 0;
    ASSERT_EQ(Tavrin_DeviceIoControl(h, TAVRIN_CONTROL_FINGER_STATE, nullptr, 0, state, 4, &returned), TAVRIN_OK);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(std::vector<uint8_t>(state, state + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(Tavrin_DeviceIoControl(h, TAVRIN_CONTROL_FINGER_STATE, nullptr, 0, state, 3, &returned),
              TAVRIN_ERR_CONTROL_FAILED);
}

TEST_F(VirtualReader, OpeningAndClosingAHundredTimesLeavesNothingBehind) {
    // A first cycle starts libfprint (its one-time threads and files are not counted).
    ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK);
    ASSERT_EQ(Tavrin_CloseDevice(h, kDeviceId), TAVRIN_OK);
    // Taken with the device closed, the same state as after the last cycle, so the counts can be
    // compared directly.
    const std::size_t files = OpenFileCount(), threads = ThreadCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(Tavrin_OpenDevice(h, kDeviceId), TAVRIN_OK) << "cycle " << i;
        ASSERT_EQ(Tavrin_CloseDevice(h, kDeviceId), TAVRIN_OK) << "cycle " << i;
    }
    EXPECT_EQ(OpenFileCount(), files);
    // Threads may have ended in the meantime, so fewer are accepted; more would mean that a cycle
    // leaves one behind.
    EXPECT_LE(ThreadCount(), threads);
    // The library unloaded the module after each close; it stays resident by design and the
    // next load finds it again.
    void *module = dlopen(kModuleFile, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr);
    // RTLD_NOLOAD loads nothing, but a handle it does return counts as one more reference, which
    // this gives back.
    if (module) dlclose(module);
}

// The reader going away ends it for the rest of the process: the scenario runs in a child.
int VirtualReaderScenario(TAVRIN_HANDLE h, const std::string &socketPath, std::vector<CaptureFrame> &frames) {
    // Failures are counted instead of asserted because the scenario runs in a child process whose
    // exit code is the only thing the parent checks. Each check prints its text and the scenario
    // goes on, so one run shows every step that failed.
    int failures = 0;
    auto check = [&failures](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    check(Tavrin_OpenDevice(h, kDeviceId) == TAVRIN_OK, "open");
    ScanImage image{};
    CaptureParams params{nullptr, 10000, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, CountFrames, &frames};
    uint32_t result = 0;
    {
        // This command makes the reader disappear while the capture is waiting, and no image
        // follows.
        Feeder feeder(socketPath, {Command(-5, 0)});
        result = Tavrin_Capture(h, &image, &params);
    }
    check(result == TAVRIN_ERR_CAPTURE_DEVICE, "the capture answers a device error");
    check(image.Pixels == nullptr && frames.empty(), "no image, no frame");
    check(Tavrin_CloseDevice(h, kDeviceId) == TAVRIN_OK, "close");
    check(Tavrin_OpenDevice(h, kDeviceId) == TAVRIN_ERR_NO_DEVICE, "the next open answers no device");
    check(Tavrin_GetOpenedDeviceID(h) == 0, "no device open");
    // Starts at 9 so that a count of 0 must have been written by the call.
    uint32_t count = 9;
    uint16_t *ids = nullptr;
    check(Tavrin_EnumerateDevice(h, &count, &ids, nullptr) == TAVRIN_OK && count == 0 && !ids,
          "enumeration finds nothing");
    return failures;
}

TEST_F(VirtualReader, ReaderVanishingMidCaptureGivesADeviceErrorAndTheNextOpenFails) {
    // In this style the child starts the test program afresh and runs only this test, so it goes
    // through SetUp itself, with its own library handle, threads and socket directory. A plain
    // fork would copy the parent without its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The parent does not run the scenario itself, so its reader stays usable for other tests.
    // std::exit runs the exit handlers, which removes the child's socket directory.
    EXPECT_EXIT(std::exit(VirtualReaderScenario(h, socketPath, frames)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavrin::test
