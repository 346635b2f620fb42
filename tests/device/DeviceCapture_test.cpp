// Flat and roll capture, the frame handlers, the driver-result mappings and the final display,
// against the simulated driver modules.
#include <algorithm>
#include <cstring>

#include "SimDevice.h"
#include "common/TestData.h"

using namespace tavrin::test;

namespace {

using DeviceCapture = SimDeviceTest;

// Small frames keep the many-frame cases cheap.
constexpr const char *kSmall = "flat_size = 64x48\nroll_size = 40x36\nstamp = 1\n";

// The shared settings must come before the section header, since a line after it belongs to that
// section; extra therefore applies to the named scanner type alone.
std::string Sim(const std::string &section, const std::string &extra) {
    return std::string(kSmall) + "[" + section + "]\n" + extra;
}

// Walks the refusals in the order a caller meets them (device not open, null handle, bad
// arguments), then shows with two successful captures which defaults are filled in.
TEST_F(DeviceCapture, ArgumentChecksAndDefaultsWrittenBack) {
    Init();
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(1, &frames);
    EXPECT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(Tavrin_Capture(nullptr, &image, &p), TAVRIN_ERR_NULL_HANDLE);
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    // Drops what opening the device logged, so that the count of slot calls below covers the
    // refused captures alone.
    ClearLog();

    // 0xFFFFFFFF asks for the default, so the first three rows can fail only on the mode or the
    // callback. Each later row has one value out of range. Quality 0 is refused here for a roll,
    // while the flat capture test below passes 0 and succeeds.
    struct Case {
        const char *name;
        int mode;
        uint32_t timeout, quality, trigger;
        bool noCallback;
        uint32_t result;
    } cases[] = {
        {"mode 3", 3, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false, TAVRIN_ERR_CAPTURE_ARGUMENT},
        {"mode -1", -1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, false, TAVRIN_ERR_CAPTURE_ARGUMENT},
        {"no callback", 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, true, TAVRIN_ERR_CAPTURE_ARGUMENT},
        {"timeout 999", 1, 999, 40, 30, false, TAVRIN_ERR_BAD_ARGUMENT},
        {"timeout 65536", 1, 65536, 40, 30, false, TAVRIN_ERR_BAD_ARGUMENT},
        {"quality 101", 2, 1000, 101, 30, false, TAVRIN_ERR_BAD_ARGUMENT},
        {"roll quality 0", 0, 1000, 0, 30, false, TAVRIN_ERR_BAD_ARGUMENT},
        {"roll trigger 101", 0, 1000, 50, 101, false, TAVRIN_ERR_BAD_ARGUMENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sevens are markers: a refused capture must return before it writes to the record.
        image = ScanImage{7, 7, 7, nullptr};
        p = MakeParams(c.mode, &frames, c.timeout, c.quality, c.trigger);
        if (c.noCallback) p.Callback = nullptr;
        EXPECT_EQ(Tavrin_Capture(h, &image, &p), c.result);
        EXPECT_EQ(Tavrin_GetLastError(), c.result);
        EXPECT_EQ(image.Width, 7u);  // untouched before the capture starts
    }
    EXPECT_EQ(Tavrin_Capture(h, nullptr, &p), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_Capture(h, &image, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(CountLog("slot"), 0) << "no driver call for a refused capture";

    // Defaults come from the context and are written back into the caller's record.
    InitInfo info{0, 12000, 55, 33, 0, 20};
    // The second, third and fourth values are the ones that come back below as timeout, quality
    // and roll trigger.
    ASSERT_EQ(Tavrin_SetInitInfo(h, 0, &info), TAVRIN_OK);
    p = MakeParams(0, &frames);
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    EXPECT_EQ(p.Timeout, 12000u);
    EXPECT_EQ(p.Quality, 55u);
    EXPECT_EQ(p.RollTrigger, 33u);
    Tavrin_FreeImage(h, &image);
    p = MakeParams(1, &frames);
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    EXPECT_EQ(p.Timeout, 12000u);
    EXPECT_EQ(p.Quality, 55u);
    EXPECT_EQ(p.RollTrigger, 0xFFFFFFFFu);  // read for roll captures only
    Tavrin_FreeImage(h, &image);
}

// A frame replaces the best one when its score is higher or the best is still 0. The capture ends
// at the first frame that fails to do so once the best has reached the wanted quality. With scores
// 10 30 50 45 and quality 40, frame 2 becomes the best with 50 and frame 3 ends the capture, after
// four callbacks.
TEST_F(DeviceCapture, FlatCaptureKeepsTheBestFrameAndEndsWhenItIsNotBeaten) {
    struct Case {
        const char *scores;
        uint32_t quality;
        size_t frames;     // frames seen by the callback
        uint8_t kept;      // stamp of the handed-out frame
        uint32_t lastScore;
    } cases[] = {
        {"10 30 50 45", 40, 4, 2, 50},       // 45 does not beat 50, which reached 40
        {"10 30 35 30 50 49", 40, 6, 4, 50},  // 30 does not beat 35, but 35 is below 40
        {"0 0 5 5 3", 0, 4, 2, 5},           // best 0 is always replaced; 5 does not beat 5
        {"70 70", 100, 0, 0, 0},             // never reaches 100: the driver times out
    };
    Configure(Sim("type1", ""));
    InitAndOpen(0x0001);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scores);
        Configure(Sim("type1", std::string("scores = ") + c.scores + "\n"));
        // The device is reopened after each Configure so that the capture runs with this row's
        // scores. The InitAndOpen before the loop gives the first round something to close.
        ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
        ASSERT_EQ(Tavrin_OpenDevice(h, 0x0001), TAVRIN_OK);
        FrameLog frames;
        ScanImage image{};
        CaptureParams p = MakeParams(2, &frames, 2000, c.quality);
        const uint32_t rc = Tavrin_Capture(h, &image, &p);
        // Kind is checked before the branch because it is filled in even when the capture fails.
        EXPECT_EQ(image.Kind, 2u);
        if (c.frames == 0) {
            EXPECT_EQ(rc, TAVRIN_ERR_CAPTURE_FAILED);  // driver result 57 on a flat capture
            EXPECT_EQ(image.Pixels, nullptr);
            continue;
        }
        ASSERT_EQ(rc, TAVRIN_OK);
        ASSERT_EQ(frames.frames.size(), c.frames);
        // The closing callback shows the winner, not the frame that lost: in the first row it
        // reports 50 although the frame just scanned scored 45.
        EXPECT_EQ(frames.frames.back().score, c.lastScore);
        EXPECT_EQ(frames.frames.back().firstPixel, c.kept);
        EXPECT_NE(frames.frames.back().image, frames.frames.front().image);  // the best buffer at the end
        ASSERT_NE(image.Pixels, nullptr);
        EXPECT_EQ(image.Width, 64u);
        EXPECT_EQ(image.Height, 48u);
        // With stamp = 1 the first pixel carries the frame number, which tells which frame was
        // handed out.
        EXPECT_EQ(image.Pixels[0], c.kept);
        EXPECT_EQ(Tavrin_FreeImage(h, &image), TAVRIN_OK);
        EXPECT_EQ(image.Pixels, nullptr);
    }
}

// Falling scores separate the two policies: keeping the best would hand out frame 0 with its 90,
// keeping the latest hands out frame 5. The score list is shorter than the capture, and its last
// value, 60, goes on for the remaining frames.
TEST_F(DeviceCapture, KeepLatestReplacesEveryFrameUntilTheCallbackStops) {
    Configure(Sim("type2", "scores = 90 80 70 60\n"));
    InitAndOpen(0x0002);
    FrameLog frames;
    frames.stopAt = 5;
    ScanImage image{};
    // Timeout 65535 with quality 100 sets this capture apart from the mode 1 captures elsewhere in
    // these tests, which end without a stop from the callback.
    CaptureParams p = MakeParams(1, &frames, 65535, 100);
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    ASSERT_EQ(frames.frames.size(), 6u);
    EXPECT_EQ(image.Pixels[0], 5);  // the latest frame, although its score 60 is the lowest
    Tavrin_FreeImage(h, &image);

    // Without a stop from the callback only the driver ends the capture (here by timing out).
    frames = FrameLog{};
    // p still points at the same FrameLog object, so resetting that object cleared both the
    // recorded frames and stopAt.
    EXPECT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_ERR_CAPTURE_FAILED);
    EXPECT_EQ(frames.frames.size(), 655u);  // 65535 ms at 100 ms a frame
    EXPECT_EQ(image.Pixels, nullptr);
}

// The trigger is 30, so scores 10 and 20 pass below it and 35 at frame 2 crosses it. That frame
// alone is answered with 100, although every later score is above 30 too. With roll_frames = 3 the
// driver then ends at frame 2 + 3 = 5, which makes six frames.
TEST_F(DeviceCapture, RollCaptureSignalsTheTriggerOnceAndSetsTheRegisters) {
    Configure(Sim("type2", "scores = 10 20 35 40 50 60 70 80\nroll_frames = 3\n"));
    InitAndOpen(0x0002);
    InitInfo info{0, 10000, 40, 30, 1, 20};
    ASSERT_EQ(Tavrin_SetInitInfo(h, 0, &info), TAVRIN_OK);
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(0, &frames, 5000, 60, 30);
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    EXPECT_EQ(image.Kind, 0u);
    EXPECT_EQ(image.Width, 40u);
    EXPECT_EQ(image.Height, 36u);
    EXPECT_EQ(image.Pixels[0], 5);  // the driver's last frame: 3 frames after the trigger at frame 2
    EXPECT_EQ(Events("frame"), (std::vector<std::string>{"frame 0 10 0", "frame 1 20 0", "frame 2 35 100",
                                                          "frame 3 40 0", "frame 4 50 0", "frame 5 60 0"}));
    ASSERT_EQ(frames.frames.size(), 6u);
    EXPECT_EQ(frames.frames[3].score, 40u);
    // Whole event lists are compared, so the order counts as well: 155 is switched on before 156
    // and back off at the end, while 156 stays set.
    EXPECT_EQ(Events("slot16"), (std::vector<std::string>{"slot16 155 1", "slot16 156 1", "slot16 155 0"}));
    EXPECT_EQ(Events("slot21"), (std::vector<std::string>{"slot21 5000 60"}));
    // The frame callback is registered for the capture and cleared again, so the driver does not
    // hold on to it afterwards.
    EXPECT_EQ(Events("slot23"), (std::vector<std::string>{"slot23 2 set", "slot23 2 null"}));
    Tavrin_FreeImage(h, &image);
}

// With timeout 65535 a roll that the driver ends with result 57 still counts as a success and
// hands out an image. The quality of 20 passed in is overwritten with 100, both in the caller's
// record and in the driver call.
TEST_F(DeviceCapture, RollWithEndlessTimeoutTakesQuality100AndAcceptsResult57) {
    Configure(Sim("type3", "scores = 5\n"));
    InitAndOpen(0x0003);
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(0, &frames, 65535, 20, 0);  // trigger 0: never triggers
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    EXPECT_EQ(p.Quality, 100u);
    EXPECT_EQ(Events("slot21"), (std::vector<std::string>{"slot21 65535 100"}));
    // Shows that the driver really ran out of time, so the OK above comes from accepting result 57
    // and not from a finished roll.
    EXPECT_EQ(CountLog("timeout"), 1);
    EXPECT_NE(image.Pixels, nullptr);
    Tavrin_FreeImage(h, &image);
    // The same driver result with an ordinary timeout is a failure.
    p = MakeParams(0, &frames, 3000, 20, 0);
    EXPECT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_ERR_CAPTURE_FAILED);
    EXPECT_EQ(image.Pixels, nullptr);
}

// result.21 forces what the driver's capture call returns. The mode matters for 64, which is a
// roll failure in mode 0 but a plain capture failure in mode 1. Results without a mapping of their
// own, such as 1 and 9, become the general capture failure. 57 fails here because the timeout is
// an ordinary 2000.
TEST_F(DeviceCapture, DriverResultsMapToResultCodes) {
    struct Case {
        int mode;
        uint32_t driver;
        uint32_t result;
    } cases[] = {
        {1, 54, TAVRIN_ERR_CAPTURE_CANCELLED}, {1, 2, TAVRIN_ERR_CAPTURE_DEVICE}, {1, 3, TAVRIN_ERR_CAPTURE_DEVICE},
        {1, 53, TAVRIN_ERR_CAPTURE_DEVICE},    {1, 64, TAVRIN_ERR_CAPTURE_FAILED}, {1, 1, TAVRIN_ERR_CAPTURE_FAILED},
        {0, 54, TAVRIN_ERR_CAPTURE_CANCELLED}, {0, 53, TAVRIN_ERR_CAPTURE_DEVICE}, {0, 64, TAVRIN_ERR_ROLL_FAILED},
        {0, 57, TAVRIN_ERR_CAPTURE_FAILED},    {0, 9, TAVRIN_ERR_CAPTURE_FAILED},
    };
    Init();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.driver));
        Configure(Sim("type2", "result.21 = " + std::to_string(c.driver) + "\n"));
        ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
        ClearLog();
        FrameLog frames;
        ScanImage image{};
        CaptureParams p = MakeParams(c.mode, &frames, 2000, 50, 30);
        EXPECT_EQ(Tavrin_Capture(h, &image, &p), c.result);
        EXPECT_EQ(image.Kind, static_cast<uint32_t>(c.mode));
        EXPECT_EQ(image.Pixels, nullptr);
        // Slot 11 is switched on before the capture and must be switched off again even though the
        // driver call failed.
        EXPECT_EQ(Events("slot11"), (std::vector<std::string>{"slot11 1", "slot11 0"}));
        ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
    }
}

// The steps before the capture call are made to fail one at a time. A failing finger state call
// has two outcomes: 55 is reported as no device, another code such as 6 as a failed control call.
TEST_F(DeviceCapture, PreCaptureChecksOnExtendedScanners) {
    struct Case {
        const char *name;
        const char *sim;
        uint32_t result;
        bool reachesPreCapture;
    } cases[] = {
        {"finger already on the glass", "finger_on = 1\n", TAVRIN_ERR_FINGER_PRESENT, false},
        {"finger state call fails with 55", "control.769 = 55\n", TAVRIN_ERR_NO_DEVICE, false},
        {"finger state call fails otherwise", "control.769 = 6\n", TAVRIN_ERR_CONTROL_FAILED, false},
        {"pre-capture step fails", "result.28 = 1\n", TAVRIN_ERR_PRECAPTURE, true},
    };
    Init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configure(Sim("type2", c.sim));
        ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
        ClearLog();
        FrameLog frames;
        ScanImage image{9, 9, 9, nullptr};
        CaptureParams p = MakeParams(1, &frames);
        EXPECT_EQ(Tavrin_Capture(h, &image, &p), c.result);
        // The record stays untouched here, unlike after a failed driver capture, where Kind has
        // already been written.
        EXPECT_EQ(image.Width, 9u);
        EXPECT_EQ(CountLog("slot21"), 0) << "no capture call";
        // Only the last row gets past the finger check, so it alone may log the pre-capture step.
        EXPECT_EQ(CountLog("slot28 20"), c.reachesPreCapture ? 1 : 0);
        EXPECT_EQ(Events("slot11"), (std::vector<std::string>{"slot11 1", "slot11 0"}));
        ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
    }
    // A refused slot 11 is the result at once, with no "false" after it.
    Configure(Sim("type3", "result.11 = 77\n"));
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0003), TAVRIN_OK);
    ClearLog();
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(1, &frames);
    // The driver's own code 77 is passed through unmapped.
    EXPECT_EQ(Tavrin_Capture(h, &image, &p), 77u);
    // Slot 11 never took effect, so there is nothing to switch off.
    EXPECT_EQ(Events("slot11"), (std::vector<std::string>{"slot11 1"}));
    EXPECT_EQ(CountLog("slot26"), 0);
}

TEST_F(DeviceCapture, TypeOneScanners) {
    // No slot 11, no pre-capture check; a roll needs the roll check (1.0.0.4 fails it).
    setenv("TAVRIN_DRIVER_DIR", (kDriverDir + "/version-1.0.0.4").c_str(), 1);
    // finger_on would make a type2 scanner refuse with TAVRIN_ERR_FINGER_PRESENT; the flat capture
    // below succeeds in spite of it, which shows that type 1 skips the check.
    Configure(Sim("type1", "finger_on = 1\n"));
    InitAndOpen(0x0001);
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(0, &frames, 2000, 50, 30);
    EXPECT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_ERR_CAPTURE_FAILED);
    EXPECT_EQ(image.Kind, 0u);
    // The roll is turned down by the roll check before a driver slot is called.
    EXPECT_EQ(CountLog("slot"), 0);
    p = MakeParams(1, &frames);
    EXPECT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    EXPECT_EQ(CountLog("slot11"), 0);
    EXPECT_EQ(CountLog("slot26"), 0);
    EXPECT_EQ(image.Width, 64u);
    Tavrin_FreeImage(h, &image);
}

// A refused registration must stop both roll and flat captures before slot 21 and still switch
// slot 11 off. Init belongs inside the loop because each round ends by terminating the handle.
TEST_F(DeviceCapture, RefusedFrameCallback) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Configure(Sim("type2", "result.23 = 1\n"));
        Init();
        ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
        ClearLog();
        FrameLog frames;
        ScanImage image{};
        CaptureParams p = MakeParams(mode, &frames, 2000, 50, 30);
        EXPECT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_ERR_CALLBACK_REFUSED);
        EXPECT_EQ(CountLog("slot21"), 0);
        EXPECT_EQ(CountLog("slot11 0"), 1);
        ASSERT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
    }
}

#if !defined(_WIN32)  // Windows: DisplayWin32_test.cpp draws into a real window
TEST_F(DeviceCapture, FinalDisplayShowsTheKeptImageWithLightGreysWhite) {
    // The frame and the surface have the same size, so pixel i of the image lands at bytes 3i to
    // 3i + 2. The shared small settings are left out, and with them the stamp in the first pixel.
    Configure("flat_size = 96x80\n[type2]\nscores = 100 100\n");
    InitAndOpen(0x0002);
    std::vector<uint8_t> pixels(96 * 80 * 3, 7);
    TavrinDisplaySurface surface{96, 80, pixels.data()};
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(2, &frames, 2000, 50);
    p.Window = &surface;
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    int white = 0, dark = 0;
    for (size_t i = 0; i < 96u * 80u; ++i) {
        const uint8_t v = image.Pixels[i];
        // Greys from 222 up are whitened on the surface only: a pixel of 230 shows as 255 while
        // the returned image keeps 230.
        const uint8_t shown = v >= 222 ? 255 : v;
        ASSERT_EQ(pixels[3 * i], shown) << i;
        ASSERT_EQ(pixels[3 * i + 1], shown) << i;
        ASSERT_EQ(pixels[3 * i + 2], shown) << i;
        // 255 is left out because it looks the same with or without whitening; only 222 to 254
        // prove that the step ran.
        white += v >= 222 && v < 255;
        dark += v < 100;
    }
    EXPECT_GT(white, 0) << "the frame has light greys below 255";
    EXPECT_GT(dark, 0);
    Tavrin_FreeImage(h, &image);

    // A keep-latest capture never finishes in the handler, so nothing is drawn.
    std::fill(pixels.begin(), pixels.end(), 7);
    frames = FrameLog{};
    frames.stopAt = 2;
    p = MakeParams(1, &frames, 65535, 100);
    p.Window = &surface;
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    // Every byte must still hold the fill value 7; one drawn pixel would lower the count.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 7), static_cast<long>(pixels.size()));
    Tavrin_FreeImage(h, &image);
}
#endif

// Two scores of 100 make the first file the result: the second frame does not beat it and ends the
// capture. The expected image is therefore the first by file name.
TEST_F(DeviceCapture, FramesFromRealImagesReachTheApplicationUnchanged) {
    TAVRIN_REQUIRE_DATA();
    const auto images = ListDataSet("fvc2000_db1_b");
    ASSERT_FALSE(images.empty());
    // The driver serves the folder in file-name order; at score 100 the image is unchanged.
    std::vector<std::string> names;
    for (const auto &img : images) names.push_back(img.path);
    // ListDataSet orders by number, so the paths are sorted again as text, where 1_10 comes before
    // 1_2.
    std::sort(names.begin(), names.end());
    const auto first = LoadImageOrFail(names[0]);
    const std::string dir = std::filesystem::path(names[0]).parent_path().string();
    // The simulated frame takes the file's own size, so the pixels can be compared byte for byte.
    // No stamp is set, as it would change the first pixel.
    Configure("frames = " + dir + "\n[type1]\nflat_size = " + std::to_string(first.width) + "x" +
              std::to_string(first.height) + "\nscores = 100 100\n");
    InitAndOpen(0x0001);
    FrameLog frames;
    ScanImage image{};
    CaptureParams p = MakeParams(1, &frames);
    ASSERT_EQ(Tavrin_Capture(h, &image, &p), TAVRIN_OK);
    ASSERT_EQ(image.Width, static_cast<uint32_t>(first.width));
    ASSERT_EQ(image.Height, static_cast<uint32_t>(first.height));
    // The sizes were asserted first, so both buffers hold the number of bytes compared.
    EXPECT_EQ(std::memcmp(image.Pixels, first.pixels.data(), first.pixels.size()), 0);
    Tavrin_FreeImage(h, &image);
}

// The handle is checked first, then the open device. Even with a scanner open the call reports a
// failed capture, and that result is also stored as the last error.
TEST_F(DeviceCapture, NoComposeRollCapture) {
    EXPECT_EQ(Tavrin_NoComposeRollCapture(nullptr), TAVRIN_ERR_NULL_HANDLE);
    Init();
    EXPECT_EQ(Tavrin_NoComposeRollCapture(h), TAVRIN_ERR_NOT_OPEN);
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0003), TAVRIN_OK);
    EXPECT_EQ(Tavrin_NoComposeRollCapture(h), TAVRIN_ERR_CAPTURE_FAILED);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_CAPTURE_FAILED);
}

}  // namespace
