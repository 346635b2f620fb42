// Level adjustment, device information and raw device access, against the simulated drivers.
#include <cstring>

#include "SimDevice.h"

using namespace tavrin::test;

namespace {

using DeviceAdjust = SimDeviceTest;
using DeviceIo = SimDeviceTest;

// Shared between a test and AdjustStep through userData. The length of startedAt doubles as the
// frame counter, so a script must start with it empty. A frame past the end of levels writes
// nothing, just as -1 does.
struct AdjustScript {
    std::vector<int> levels;   // level each frame writes; -1 writes nothing
    std::vector<uint32_t> startedAt;
    std::vector<uint8_t *> frames;
    size_t finishAfter = 0;    // frames before the callback answers nonzero
};

// Takes the frame number from the size of startedAt before adding to it, so the first call is
// frame 0. With finishAfter 5 it answers 0 for frames 0 to 3 and 1 for frame 4. A frame without a
// scripted level leaves *level at the value it came in with.
int32_t AdjustStep(uint32_t *level, uint8_t *frame, void *userData) {
    auto *s = static_cast<AdjustScript *>(userData);
    const size_t i = s->startedAt.size();
    s->startedAt.push_back(*level);
    s->frames.push_back(frame);
    if (i < s->levels.size() && s->levels[i] >= 0) *level = static_cast<uint32_t>(s->levels[i]);
    return i + 1 >= s->finishAfter ? 1 : 0;
}

TEST_F(DeviceAdjust, SendsEachNewLevelOnceUntilTheCallbackFinishes) {
    Configure("primary = 50\n[type1]\n");
    InitAndOpen(0x0001);
    // Frame 2 repeats 10 and frame 5 repeats the 0 left by frame 4, which shows that a repeated
    // level is not sent again. Frame 4 writes nothing, so the 0 it started from counts as its
    // request.
    AdjustScript script{{10, 10, 30, -1, 0}, {}, {}, 5};
    AdjustParams params{nullptr, &AdjustStep, &script};
    ASSERT_EQ(Tavrin_AdjustDevice(h, &params), TAVRIN_OK);
    EXPECT_EQ(script.startedAt, (std::vector<uint32_t>{0, 0, 0, 0, 0}));  // every frame starts from 0
    EXPECT_NE(script.frames[0], nullptr);
    // Level 50 is already applied; 10 once, 30, then 0 requested by the frame that wrote nothing.
    std::vector<std::string> calls;
    for (const std::string &e : Events("slot")) calls.push_back(e);
    // Five slot19 calls stand for the five frames. The pair slot8 and slot6 follows only frames 1,
    // 3 and 4, where the level differs from the last one sent. The callback is set before the
    // first frame and cleared after the last.
    EXPECT_EQ(calls, (std::vector<std::string>{"slot23 1 set", "slot19 0", "slot8 10", "slot6", "slot19 0",
                                               "slot19 0", "slot8 30", "slot6", "slot19 0", "slot8 0", "slot6",
                                               "slot19 0", "slot23 1 null"}));
}

TEST_F(DeviceAdjust, ResultsAndSlot11AroundIt) {
    Init();
    AdjustScript script{{}, {}, {}, 1};
    // Holds the address of script, not its contents, so the loop below can assign a new script to
    // the same object and go on using these params.
    AdjustParams params{nullptr, &AdjustStep, &script};
    EXPECT_EQ(Tavrin_AdjustDevice(h, &params), TAVRIN_ERR_NOT_OPEN);
    // Every row has slot11 1 first and slot11 0 last, even where slot 11 itself refuses. The
    // driver's 9 comes back unchanged, while a refused callback has its own error code. A callback
    // that was refused is not cleared, so that row has no "slot23 1 null".
    struct Case {
        const char *name;
        uint16_t id;
        const char *sim;
        uint32_t result;
        std::vector<std::string> calls;
    } cases[] = {
        {"type 3", 0x0003, "[type3]\n", TAVRIN_ERR_ADJUST_UNSUPPORTED, {"slot11 1", "slot11 0"}},
        {"slot 11 refuses", 0x0002, "[type2]\nresult.11 = 9\n", 9, {"slot11 1", "slot11 0"}},
        {"callback refused", 0x0002, "[type2]\nresult.23 = 4\n", TAVRIN_ERR_CALLBACK_REFUSED,
         {"slot11 1", "slot23 1 set", "slot11 0"}},
        {"type 2", 0x0002, "[type2]\n", TAVRIN_OK,
         {"slot11 1", "slot23 1 set", "slot19 0", "slot8 0", "slot6", "slot19 0", "slot23 1 null", "slot11 0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.sim);
        ASSERT_EQ(Tavrin_OpenDevice(h, c.id), TAVRIN_OK);
        // Drops the calls made by the open, so that the comparison below sees only those of the
        // adjustment.
        ClearLog();
        // Frame 1 writes nothing, so level 0 is sent once. Frame 2 lies past the end of levels,
        // asks for 0 again and finishes, which gives the single "slot8 0" of the type 2 row.
        script = AdjustScript{{-1}, {}, {}, 2};
        // Both bad-argument calls come after ClearLog, so the exact list compared below also
        // proves that they reach no slot.
        EXPECT_EQ(Tavrin_AdjustDevice(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
        AdjustParams noCallback{nullptr, nullptr, nullptr};
        EXPECT_EQ(Tavrin_AdjustDevice(h, &noCallback), TAVRIN_ERR_BAD_ARGUMENT);
        EXPECT_EQ(Tavrin_AdjustDevice(h, &params), c.result);
        EXPECT_EQ(Events("slot"), c.calls);
        // The next case opens another device on the same handle, and an open is refused while a
        // device is still open.
        ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
    }
}

TEST_F(DeviceIo, GetDeviceInfo) {
    Configure("primary = 61\nsecondary = 42\nauxiliary = 9\n"
              "[type1]\nflat_size = 320x480\n[type2]\nflat_size = 800x750\nroll_size = 640x600\n");
    Init();
    DeviceInfo info{};
    // The open state is checked even for the ID 255. The refusals that follow need an open type 2
    // device to get past this check.
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0x00FF, 0, &info), TAVRIN_ERR_NOT_OPEN);
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0x00FF, 0, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0, 0, &info), TAVRIN_ERR_DEVICE_ID);
    // Stricter than Tavrin_CloseDevice, which takes 0x01FF as "whatever is open" because it looks
    // at the low byte.
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0x01FF, 0, &info), TAVRIN_ERR_DEVICE_ID);  // only 255 itself means any
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0x0003, 0, &info), TAVRIN_ERR_DEVICE_ID);
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0x0002, 1, &info), TAVRIN_ERR_STRUCT_TYPE);
    // A leftover value in the output record is no error here. It has to come back as 0, the first
    // number expected below.
    info.StructType = 5;
    ASSERT_EQ(Tavrin_GetDeviceInfo(h, 0x0002, 0, &info), TAVRIN_OK);
    // The record is compared as ten 32-bit values, which pins field order and width too: struct
    // type, flat width and height, roll width and height, the extended and roll flags, then the
    // primary, secondary and auxiliary settings.
    const uint32_t expected[10] = {0, 800, 750, 640, 600, 1, 1, 61, 42, 9};
    EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
    ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);

    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0001), TAVRIN_OK);
    ASSERT_EQ(Tavrin_GetDeviceInfo(h, 0x00FF, 0, &info), TAVRIN_OK);
    // No roll_size is configured for type 1, and its roll size comes back equal to the flat size,
    // 320x480. The extended flag is 0, unlike type 2.
    const uint32_t typeOne[10] = {0, 320, 480, 320, 480, 0, 1, 61, 42, 9};
    EXPECT_EQ(std::memcmp(&info, typeOne, sizeof typeOne), 0);
    ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);

    Configure("[type2]\nresult.4 = 3\nresult.4.from = 2\n");  // the open's record succeeds, later ones fail
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetDeviceInfo(h, 0x0002, 0, &info), TAVRIN_ERR_DEVICE_INFO);
}

TEST_F(DeviceIo, SetDeviceInfo) {
    Init();
    DeviceInfo info{0, 0, 0, 0, 0, 0, 0, 70, 80, 12345};
    EXPECT_EQ(Tavrin_SetDeviceInfo(h, 0x00FF, 0, &info), TAVRIN_ERR_NOT_OPEN);
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0003), TAVRIN_OK);
    // Struct type 5 would give TAVRIN_ERR_STRUCT_TYPE on a type 2 device. Getting the primary
    // level error instead shows that type 3 is turned down before the record is looked at, though
    // a null pointer is still caught first.
    DeviceInfo odd{5, 0, 0, 0, 0, 0, 0, 500, 500, 0};
    EXPECT_EQ(Tavrin_SetDeviceInfo(h, 0x00FF, 0, &odd), TAVRIN_ERR_PRIMARY_LEVEL);  // type 3 before the record
    EXPECT_EQ(Tavrin_SetDeviceInfo(h, 0x00FF, 0, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);

    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    ClearLog();
    // Both the structType argument and the StructType field must be 0. Levels run up to 100
    // inclusive: 101 fails as primary, while primary 100 passes and lets the secondary 101 be the
    // one refused.
    struct Case {
        uint16_t id;
        uint8_t structType;
        DeviceInfo in;
        uint32_t result;
    } refused[] = {
        {0, 0, info, TAVRIN_ERR_DEVICE_ID},
        {0x01FF, 0, info, TAVRIN_ERR_DEVICE_ID},
        {0x0002, 1, info, TAVRIN_ERR_STRUCT_TYPE},
        {0x0002, 0, {1, 0, 0, 0, 0, 0, 0, 70, 80, 0}, TAVRIN_ERR_STRUCT_TYPE},
        {0x0002, 0, {0, 0, 0, 0, 0, 0, 0, 101, 80, 0}, TAVRIN_ERR_PRIMARY_LEVEL},
        {0x0002, 0, {0, 0, 0, 0, 0, 0, 0, 100, 101, 0}, TAVRIN_ERR_SECONDARY_LEVEL},
    };
    for (const Case &c : refused) EXPECT_EQ(Tavrin_SetDeviceInfo(h, c.id, c.structType, &c.in), c.result);
    EXPECT_EQ(CountLog("slot"), 0) << "a refused call changes nothing";

    DeviceInfo withSizes = info;
    withSizes.FlatWidth = 1;  // size and flag fields are not read
    ASSERT_EQ(Tavrin_SetDeviceInfo(h, 0x00FF, 0, &withSizes), TAVRIN_OK);
    // Primary, secondary and auxiliary go out in this order, one slot each. The auxiliary value
    // 12345 shows that the limit of 100 does not apply to it.
    EXPECT_EQ(Events("slot"), (std::vector<std::string>{"slot8 70", "slot9 80", "slot13 12345"}));
    DeviceInfo back{};
    ASSERT_EQ(Tavrin_GetDeviceInfo(h, 0x00FF, 0, &back), TAVRIN_OK);
    EXPECT_EQ(back.PrimaryLevel, 70u);
    EXPECT_EQ(back.SecondaryLevel, 80u);
    EXPECT_EQ(back.AuxiliarySetting, 12345u);
    // Still the device's own width, not the 1 passed in above.
    EXPECT_EQ(back.FlatWidth, 800u);
}

TEST_F(DeviceIo, RegistersAndControlCalls) {
    Init();
    uint8_t value = 0;
    EXPECT_EQ(Tavrin_WriteDataToDevice(h, 7, 42), TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(Tavrin_ReadDataFromDevice(h, 7, &value), TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 4096, nullptr, 0, nullptr, 0, nullptr), TAVRIN_ERR_NOT_OPEN);
    Configure("[type2]\nregister.9 = 200\n");
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    // Register 9 comes preset from the configuration, so this read works without an earlier write.
    // Register 7 below is written first and then read back.
    EXPECT_EQ(Tavrin_ReadDataFromDevice(h, 9, &value), TAVRIN_OK);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(Tavrin_WriteDataToDevice(h, 7, 42), TAVRIN_OK);
    EXPECT_EQ(Tavrin_ReadDataFromDevice(h, 7, &value), TAVRIN_OK);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(Tavrin_ReadDataFromDevice(h, 7, nullptr), TAVRIN_ERR_BAD_ARGUMENT);

    const char in[] = "ping";
    char out[8] = {};
    uint32_t returned = 0;
    // Passes 4 bytes, leaving out the terminator of "ping". The string comparison below works
    // because out was zeroed and only 4 of its 8 bytes are filled.
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 4096, in, 4, out, sizeof out, &returned), TAVRIN_OK);
    EXPECT_EQ(returned, 4u);
    EXPECT_STREQ(out, "ping");
    ClearLog();
    // A null buffer is accepted when its size is 0. The two calls after the log check pair a null
    // buffer with a nonzero size, once for input and once for output, and both are refused.
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 4096, nullptr, 0, out, 4, &returned), TAVRIN_OK);
    EXPECT_EQ(Events("slot26"), (std::vector<std::string>{"slot26 4096 0 4"}));
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 4096, nullptr, 1, out, 4, &returned), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 4096, in, 1, nullptr, 4, &returned), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 12345, nullptr, 0, nullptr, 0, &returned), TAVRIN_ERR_CONTROL_FAILED);
    ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
    // A driver answer of 55 is reported as TAVRIN_ERR_NO_DEVICE, apart from the general
    // TAVRIN_ERR_CONTROL_FAILED.
    Configure("[type2]\ncontrol.77 = 55\n");
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(Tavrin_DeviceIoControl(h, 77, nullptr, 0, nullptr, 0, &returned), TAVRIN_ERR_NO_DEVICE);
}

TEST_F(DeviceIo, CheckFinger) {
    Init();
    uint32_t finger = 7;
    // The null check comes before the open check. The next call fails too, but still overwrites
    // the 7 with 0, so a caller does not keep an old answer after an error.
    EXPECT_EQ(Tavrin_CheckFinger(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_CheckFinger(h, &finger), TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(finger, 0u);
    // Type 1 has no detection, so finger_on = 1 makes no difference there. For type 2 the answer
    // depends on control code 769: 55 becomes TAVRIN_ERR_NO_DEVICE and 8 becomes
    // TAVRIN_ERR_CONTROL_FAILED.
    struct Case {
        uint16_t id;
        const char *sim;
        uint32_t result, finger;
    } cases[] = {
        {0x0001, "[type1]\nfinger_on = 1\n", TAVRIN_ERR_NO_FINGER_DETECT, 0},
        {0x0002, "[type2]\nfinger_on = 1\n", TAVRIN_OK, 1},
        {0x0003, "[type3]\n", TAVRIN_OK, 0},
        {0x0002, "[type2]\ncontrol.769 = 55\n", TAVRIN_ERR_NO_DEVICE, 0},
        {0x0002, "[type2]\ncontrol.769 = 8\n", TAVRIN_ERR_CONTROL_FAILED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sim);
        Configure(c.sim);
        ASSERT_EQ(Tavrin_OpenDevice(h, c.id), TAVRIN_OK);
        // Neither 0 nor 1, so each case proves that the result was written, also when the call
        // fails.
        finger = 7;
        EXPECT_EQ(Tavrin_CheckFinger(h, &finger), c.result);
        EXPECT_EQ(finger, c.finger);
        ASSERT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
    }
}

TEST_F(DeviceIo, GetOpenedDeviceIdLeavesTheLastErrorAlone) {
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(nullptr), TAVRIN_ERR_NULL_HANDLE);
    Init();
    // Sets a known last error. The query after it returns 0 for "nothing open" and must not
    // replace that error.
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_ERR_NOT_OPEN);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0u);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_NOT_OPEN);
    Configure("[type2]\ninstances = 2\n");
    // The low byte is the type and the high byte the instance, so 0x0202 is instance 2 of type 2.
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0202), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0202u);
}

TEST(DeviceApiNullHandle, EveryDeviceFunctionReturnsOneAndLeavesTheLastError) {
    TAVRIN_HANDLE h = nullptr;
    ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    // Gives the last error a value other than the null handle code, so that any of the calls below
    // storing its own result would be noticed.
    ASSERT_EQ(Tavrin_GetVersion(h, nullptr), TAVRIN_ERR_BAD_ARGUMENT);  // last error 2
    uint32_t count = 0, u32 = 0;
    uint16_t *ids = nullptr;
    uint8_t byte = 0;
    ScanImage image{};
    CaptureParams params{};
    AdjustParams adjust{};
    DeviceInfo info{};
    // The other arguments are mostly usable ones, which leaves the null handle as the reason for
    // each refusal. A new device function belongs in this list as well.
    const uint32_t results[] = {
        Tavrin_EnumerateDevice(nullptr, &count, &ids, nullptr),
        Tavrin_OpenDevice(nullptr, 0x00FF),
        Tavrin_CloseDevice(nullptr, 0x00FF),
        Tavrin_AdjustDevice(nullptr, &adjust),
        Tavrin_Capture(nullptr, &image, &params),
        Tavrin_NoComposeRollCapture(nullptr),
        Tavrin_GetDeviceInfo(nullptr, 0x00FF, 0, &info),
        Tavrin_SetDeviceInfo(nullptr, 0x00FF, 0, &info),
        Tavrin_WriteDataToDevice(nullptr, 1, 2),
        Tavrin_ReadDataFromDevice(nullptr, 1, &byte),
        Tavrin_DeviceIoControl(nullptr, 1, nullptr, 0, nullptr, 0, &u32),
        Tavrin_CheckFinger(nullptr, &u32),
        Tavrin_GetOpenedDeviceID(nullptr),
    };
    for (uint32_t r : results) EXPECT_EQ(r, TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_BAD_ARGUMENT);
    Tavrin_Terminate(&h);
}

}  // namespace
