// Enumeration, opening, the remembered device ID, closing and the roll check, against the
// simulated driver modules.
#include <cstring>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "SimDevice.h"

using namespace tavrin::test;

namespace {

using DeviceEnumeration = SimDeviceTest;
using DeviceOpen = SimDeviceTest;

TEST_F(DeviceEnumeration, NoDriverModulesGivesCountZeroAndNullList) {
    const std::string empty = root + "/no-drivers";
    std::filesystem::create_directories(empty);
    setenv("TAVRIN_DRIVER_DIR", empty.c_str(), 1);
    Init();
    uint32_t count = 99;
    // Address 1 is a marker that is compared but never dereferenced. It tells a pointer set to
    // null, as ids must be, from one left alone, as entries must be.
    uint16_t *ids = reinterpret_cast<uint16_t *>(0x1);
    DeviceListEntry *entries = reinterpret_cast<DeviceListEntry *>(0x1);
    EXPECT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, &entries), TAVRIN_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(entries, reinterpret_cast<DeviceListEntry *>(0x1));  // not written when none found
    EXPECT_EQ(Tavrin_OpenDevice(h, 0x00FF), TAVRIN_ERR_NO_DEVICE);
    EXPECT_EQ(Tavrin_GetLastError(), TAVRIN_ERR_NO_DEVICE);
}

TEST_F(DeviceEnumeration, ListsEveryAnsweringInstanceWithTheTableTexts) {
    // The levels stand before the first section and are expected on every entry. Type 2 answers as
    // instances 0 and 2, which makes three devices in all.
    Configure("primary = 61\nsecondary = 42\nauxiliary = 7\n"
              "[type1]\n[type2]\ninstances = 0 2\n");
    Init();
    uint32_t count = 0;
    uint16_t *ids = nullptr;
    DeviceListEntry *entries = nullptr;
    ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, &entries), TAVRIN_OK);
    ASSERT_EQ(count, 3u);
    // IDs are ordered by type, then by instance. Each is instance * 256 + type, so instance 2 of
    // type 2 is 0x0202.
    EXPECT_EQ(ids[0], 0x0001);
    EXPECT_EQ(ids[1], 0x0002);
    EXPECT_EQ(ids[2], 0x0202);
    // Both type 2 rows share their texts and differ only in the index, since the texts belong to
    // the type and not to the instance.
    struct Expected {
        uint16_t type, index;
        const char *model, *description, *module, *sys;
        uint32_t extended;
    } expected[] = {{1, 0, "Orla-A", "Tavrin Sentry One", "rdrva.dll", "rdrva.sys", 0},
                    {2, 0, "Orla-B", "Tavrin Sentry Two", "rdrvb.dll", "rdrvb.sys", 1},
                    {2, 2, "Orla-B", "Tavrin Sentry Two", "rdrvb.dll", "rdrvb.sys", 1}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].Type, expected[i].type);
        EXPECT_EQ(entries[i].Index, expected[i].index);
        EXPECT_STREQ(entries[i].Model, expected[i].model);
        EXPECT_STREQ(entries[i].Description, expected[i].description);
        EXPECT_STREQ(entries[i].DriverModule, expected[i].module);
        EXPECT_STREQ(entries[i].SystemDriver, expected[i].sys);
        EXPECT_EQ(entries[i].ExtendedDevice, expected[i].extended);
        EXPECT_EQ(entries[i].RollCapable, 1u);
        EXPECT_EQ(entries[i].PrimaryLevel, 61u);
        EXPECT_EQ(entries[i].SecondaryLevel, 42u);
        EXPECT_EQ(entries[i].AuxiliarySetting, 7u);
    }
    // One enumeration instance per type, all gone afterwards (checked again in TearDown).
    EXPECT_EQ(CountLog("create"), 3);
    // Three is the number of types, not of devices found: type 3 is tried although it has no
    // section, and the second type 2 device adds no further create.
    EXPECT_EQ(CountLog("destroy"), 3);

    // An enumeration that finds nothing keeps the previous lists; one without entriesOut
    // leaves the context without an entry array.
    Configure("");
    // A separate pointer, so that ids keeps pointing to the first list. The reads through ids and
    // entries below depend on that list surviving an empty enumeration, and they stop before the
    // next one that finds a device.
    uint16_t *again = nullptr;
    ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &again, nullptr), TAVRIN_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(ids[2], 0x0202);
    EXPECT_STREQ(entries[2].Model, "Orla-B");
    Configure("[type3]\ninstances = 9\n");
    ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &again, nullptr), TAVRIN_OK);
    ASSERT_EQ(count, 1u);
    // Instance 9 of type 3: 9 * 256 + 3 = 0x0903.
    EXPECT_EQ(again[0], 0x0903);
    // The count and the ID list are required outputs. Only the entry array may be left out, as the
    // calls above do.
    EXPECT_EQ(Tavrin_EnumerateDevice(h, nullptr, &again, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_EnumerateDevice(h, &count, nullptr, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
}

TEST_F(DeviceEnumeration, DoesNotDisturbTheOpenDevice) {
    // The enumeration creates driver instances of its own, also for the type that is open here.
    // The finger check at the end shows that the open device still answers afterwards.
    InitAndOpen(0x0002);
    uint32_t count = 0;
    uint16_t *ids = nullptr;
    ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, nullptr), TAVRIN_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0002u);
    uint32_t finger = 5;
    EXPECT_EQ(Tavrin_CheckFinger(h, &finger), TAVRIN_OK);
}

TEST_F(DeviceOpen, ExplicitIdOutsideTheTypesLeavesTheSettingsUntouched) {
    Init();
    // 4 and 0 name no type. 0x0100 has instance 1, but its low byte is still 0.
    for (uint16_t id : {uint16_t{4}, uint16_t{0}, uint16_t{0x0100}}) {
        EXPECT_EQ(Tavrin_OpenDevice(h, id), TAVRIN_ERR_NO_DEVICE) << id;
        EXPECT_FALSE(SettingsExist());
    }
    // The IDs are refused before a driver instance is created, not after a failed attempt.
    EXPECT_EQ(CountLog("create"), 0);
}

TEST_F(DeviceOpen, ExplicitOpenRemembersANewIdOnly) {
    // Starts with another ID than the one opened, so that the first open has a reason to write.
    WriteSettings("[Device]\nLastOpenedDeviceID=3\n");
    Init();
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(SettingsText(), "[Device]\nLastOpenedDeviceID=2\n");
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0002u);
    // A second open is refused whether it names the open device itself or asks for the automatic
    // choice.
    EXPECT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_ERR_ALREADY_OPEN);
    EXPECT_EQ(Tavrin_OpenDevice(h, 0x00FF), TAVRIN_ERR_ALREADY_OPEN);
    ASSERT_EQ(Tavrin_CloseDevice(h, 0x0002), TAVRIN_OK);
    const auto before = SettingsInode();
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(SettingsInode(), before);  // a rewrite would replace the file
    EXPECT_EQ(SettingsText(), "[Device]\nLastOpenedDeviceID=2\n");
    // The finishing control call went out once per open.
    EXPECT_EQ(CountLog("slot26 261 0 0"), 2);
}

TEST_F(DeviceOpen, AutomaticChoice) {
    // The stored ID is tried first, with 3 standing in for a missing, zero or unreadable one; 258
    // is 0x0102, instance 1 of type 2. If that finds no device, type 2 is preferred to type 1, and
    // the opened ID shows instance 0 even where only instance 4 or 3 is configured. A fallback
    // stores 0, which counts as 3 next time. Stored type 5 gets no fallback, although type 2 would
    // answer.
    struct Case {
        const char *name;
        const char *settings;  // null: no file
        const char *sim;
        uint32_t result;
        uint32_t openId;
        const char *settingsAfter;  // null: file untouched
    } cases[] = {
        {"stored id opens", "[Device]\nLastOpenedDeviceID=258\n", "[type2]\ninstances = 1\n", 0, 0x0102, nullptr},
        {"default 3 opens type 3", nullptr, "[type3]\n", 0, 0x0003, nullptr},
        {"0 counts as 3", "[Device]\nLastOpenedDeviceID=0\n", "[type3]\n", 0, 0x0003, nullptr},
        {"fallback to type 2", nullptr, "[type1]\n[type2]\ninstances = 4\n", 0, 0x0002,
         "[Device]\nLastOpenedDeviceID=0\n"},
        {"fallback to type 1", "[Device]\nLastOpenedDeviceID=2\n", "[type1]\ninstances = 3\n", 0, 0x0001,
         "[Device]\nLastOpenedDeviceID=0\n"},
        {"stored type 5: result of the first attempt", "[Device]\nLastOpenedDeviceID=5\n", "[type2]\n",
         TAVRIN_ERR_DEVICE_TYPE, 0, nullptr},
        {"nothing answers", nullptr, "[type1]\ninstances =\n", TAVRIN_ERR_NO_DEVICE, 0, nullptr},
        {"corrupt settings file", "\x01\xff[[[\n=\n\x7f", "[type3]\n", 0, 0x0003, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before may have stored, so that a null settings entry really means
        // no file.
        std::filesystem::remove(settingsFile);
        if (c.settings) WriteSettings(c.settings);
        // Taken before the open, so that cases without an expected new text can show that the file
        // was left as it was.
        const std::string before = SettingsText();
        Configure(c.sim);
        Init();
        EXPECT_EQ(Tavrin_OpenDevice(h, 0x00FF), c.result);
        EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), c.openId);
        if (c.settingsAfter) EXPECT_EQ(SettingsText(), c.settingsAfter);
        else EXPECT_EQ(SettingsText(), before);
        // Ends the context together with its open device, as each case starts from a new Init.
        EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
    }
}

TEST_F(DeviceOpen, UnreadableOrUnwritableSettingsNeverStopAnOpen) {
    // The settings "directory" is a plain file: nothing can be read from or written to it.
    std::ofstream(root + "/config") << "not a directory";
    Init();
    // Storing the new ID 2 fails here, yet the result is still TAVRIN_OK. The automatic open below
    // has a failed read as well as a failed write.
    EXPECT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
    Configure("[type1]\n");  // the automatic choice falls back and then fails to write "0"
    EXPECT_EQ(Tavrin_OpenDevice(h, 0x00FF), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0001u);
}

#if !defined(_WIN32)
// Without a usable settings directory (no variable naming an absolute one, or a name too long)
// there are no settings: a Tavrin.ini in the current directory neither steers the automatic
// choice nor receives the opened ID, and no file is created there.
TEST_F(DeviceOpen, NoSettingsDirectoryMeansNoSettings) {
    // Environment and current directory belong to the whole process, so both are saved here and
    // put back at the end for later tests. The had flags keep an unset variable apart from an
    // empty one.
    const char *names[] = {"XDG_CONFIG_HOME", "HOME"};
    std::string saved[2];
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        const char *v = std::getenv(names[i]);
        had[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = root + "/cwd";
    std::filesystem::create_directories(here);
    ASSERT_EQ(chdir(here.c_str()), 0);
    const std::string planted = "[Device]\nLastOpenedDeviceID=2\n";
    std::ofstream("Tavrin.ini") << planted;
    Configure("[type2]\n[type3]\n");
    // An absolute path, so its length is the only thing wrong with it: a slash and a single name
    // of 300 characters.
    const std::string tooLong = "/" + std::string(300, 'x');
    // The cast is needed because the list must have one element type. A bare nullptr would have a
    // type of its own and the loop would not compile.
    for (const char *configDir : {static_cast<const char *>(nullptr), "relative", tooLong.c_str()}) {
        SCOPED_TRACE(configDir ? configDir : "(unset)");
        if (configDir) setenv("TAVRIN_CONFIG_DIR", configDir, 1);
        else unsetenv("TAVRIN_CONFIG_DIR");
        // Both are removed in each pass, so that neither can supply a directory in place of
        // TAVRIN_CONFIG_DIR.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("HOME");
        Init();
        EXPECT_EQ(Tavrin_OpenDevice(h, 0x00FF), TAVRIN_OK);
        EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0003u);  // the default, not the planted 2
        EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
        EXPECT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
        EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
        // Ends on 3 on purpose. Were the ID stored in the local file, a last open of 2 would leave
        // the same text as the planted one and go unnoticed.
        EXPECT_EQ(Tavrin_OpenDevice(h, 0x0003), TAVRIN_OK);
        EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
        std::ifstream in("Tavrin.ini");
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), planted);
        int entries = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(".")) ++entries;
        // The planted Tavrin.ini is the one entry expected; a temporary or newly created file
        // would raise the count.
        EXPECT_EQ(entries, 1);
    }
    // Needed before the test ends, since the current directory lies below the test's own root.
    EXPECT_EQ(chdir(cwd), 0);
    for (int i = 0; i < 2; ++i) {
        if (had[i]) setenv(names[i], saved[i].c_str(), 1);
        else unsetenv(names[i]);
    }
}
#endif

TEST_F(DeviceOpen, FailedOpensLeaveNothingLoaded) {
    // Each row stops the open at another point: a missing instance, a failed record, unusable
    // sizes, the finishing control call 261, or a bad configuration. For call 261 the answer 2 has
    // its own error, while 7 counts as no device. In the last row 0xFF02 looks for instance 0, but
    // only instance 1 exists.
    struct Case {
        const char *name;
        const char *sim;
        uint16_t id;
        uint32_t result;
    } cases[] = {
        {"instance does not answer", "[type2]\ninstances = 1\n", 0x0002, TAVRIN_ERR_NO_DEVICE},
        {"device record fails", "[type2]\nresult.4 = 1\n", 0x0002, TAVRIN_ERR_NO_DEVICE},
        {"zero flat size", "[type2]\nflat_size = 0x750\n", 0x0002, TAVRIN_ERR_NO_DEVICE},
        {"zero roll size", "[type3]\nroll_size = 640x0\n", 0x0003, TAVRIN_ERR_NO_DEVICE},
        {"absurd type 1 size", "[type1]\nflat_size = 4000000000x4000000000\n", 0x0001, TAVRIN_ERR_NO_DEVICE},
        {"open check answers 2", "[type2]\ncontrol.261 = 2\n", 0x0002, TAVRIN_ERR_OPEN_CHECK},
        {"open check answers 7", "[type2]\ncontrol.261 = 7\n", 0x0002, TAVRIN_ERR_NO_DEVICE},
        {"malformed configuration", "[type2]\nflat_size = big\n", 0x0002, TAVRIN_ERR_NO_DEVICE},
        {"unknown configuration key", "[type2]\ncolour = blue\n", 0x0002, TAVRIN_ERR_NO_DEVICE},
        {"instance 255 counts as 0", "[type2]\ninstances = 1\n", 0xFF02, TAVRIN_ERR_NO_DEVICE},
    };
    // One context serves all the rows, so a failed open must also leave it fit for the next
    // attempt. The successful open at the end relies on this.
    Init();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configure(c.sim);
        EXPECT_EQ(Tavrin_OpenDevice(h, c.id), c.result);
        EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0u);
        EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_ERR_NOT_OPEN);
        // Looks at every driver file, not just that of the requested type, so a module loaded
        // along the way would show up too.
        for (const std::string &file : AllDriverFiles()) EXPECT_FALSE(ModuleLoaded(file)) << file;
    }
    // Instance 255 opens instance 0 and records it as 0.
    Configure("[type2]\n");
    EXPECT_EQ(Tavrin_OpenDevice(h, 0xFF02), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0002u);
}

TEST_F(DeviceOpen, CloseNamesTheOpenDeviceOrAny) {
    Init();
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_ERR_NOT_OPEN);
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    // Three ways to miss the open 0x0002: no type, another type, and the right type with another
    // instance. None of them closes the device, or the close after them could not succeed.
    EXPECT_EQ(Tavrin_CloseDevice(h, 0), TAVRIN_ERR_DEVICE_ID);
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x0003), TAVRIN_ERR_DEVICE_ID);
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x0102), TAVRIN_ERR_DEVICE_ID);
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x01FF), TAVRIN_OK);  // low byte 255: whatever is open
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0u);
    // Closing unloads the driver module at once, without waiting for Tavrin_Terminate.
    EXPECT_FALSE(ModuleLoaded(DriverFile(kDriverDir, "rdrvb")));
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x0002), TAVRIN_ERR_NOT_OPEN);
}

TEST_F(DeviceOpen, TerminateClosesTheDeviceAndUnloadsItsModule) {
    // No close follows: Tavrin_Terminate alone has to destroy the driver instance and unload the
    // module, in that order, as the instance runs code from it.
    InitAndOpen(0x0003);
    EXPECT_TRUE(ModuleLoaded(DriverFile(kDriverDir, "rdrvc")));
    ASSERT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
    EXPECT_FALSE(ModuleLoaded(DriverFile(kDriverDir, "rdrvc")));
    EXPECT_EQ(CountLog("destroy"), 1);
}

TEST_F(DeviceOpen, TwoContextsOpenDevicesOfTheirOwn) {
    Init();
    TAVRIN_HANDLE other = nullptr;
    // The second context is opened with another type, so each one has a module of its own and the
    // checks at the end can tell whose was unloaded.
    ASSERT_EQ(Tavrin_Init(&other), TAVRIN_OK);
    EXPECT_EQ(Tavrin_OpenDevice(h, 0x0002), TAVRIN_OK);
    EXPECT_EQ(Tavrin_OpenDevice(other, 0x0003), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(other), 0x0003u);
    EXPECT_EQ(Tavrin_Terminate(&other), TAVRIN_OK);
    EXPECT_FALSE(ModuleLoaded(DriverFile(kDriverDir, "rdrvc")));
    // Terminating one context must not touch the other's device, which is still open here.
    EXPECT_TRUE(ModuleLoaded(DriverFile(kDriverDir, "rdrvb")));
}

// The roll check of type 1 scanners, with driver files of several versions.
TEST_F(DeviceOpen, RollCheckOfTypeOneScanners) {
    struct Case {
        const char *dir;  // below the driver directory; "" for the main build (1.2.0.0)
        uint32_t modelClass;
        uint32_t rollCapable;
    } cases[] = {
        {"version-2.0.0.0", 3, 1}, {"version-1.0.0.4", 3, 0}, {"version-1.0.0.5", 3, 1},
        {"", 5, 1},                {"", 7, 1},                {"", 4, 0},
        {"no-signature", 3, 0},    {"no-translation", 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " class " + std::to_string(c.modelClass));
        // An empty dir uses the driver directory itself, without a trailing slash, so the path
        // matches the one later used to look up the loaded module.
        const std::string dir = *c.dir ? kDriverDir + "/" + c.dir : kDriverDir;
        setenv("TAVRIN_DRIVER_DIR", dir.c_str(), 1);
        Configure("[type1]\nmodel_class = " + std::to_string(c.modelClass) + "\n");
        Init();
        uint32_t count = 0;
        uint16_t *ids = nullptr;
        DeviceListEntry *entries = nullptr;
        ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, &entries), TAVRIN_OK);
        ASSERT_EQ(count, 1u);
        // The same flag is checked twice, here in the list and below in the record of the open
        // device, because the two must agree. It also decides which description is listed.
        EXPECT_EQ(entries[0].RollCapable, c.rollCapable);
        EXPECT_STREQ(entries[0].Description, c.rollCapable ? "Tavrin Sentry One" : "Tavrin Sentry One Lite");
        ASSERT_EQ(Tavrin_OpenDevice(h, 0x0001), TAVRIN_OK);
        DeviceInfo info{};
        ASSERT_EQ(Tavrin_GetDeviceInfo(h, 0x00FF, 0, &info), TAVRIN_OK);
        EXPECT_EQ(info.RollCapable, c.rollCapable);
        EXPECT_EQ(info.ExtendedDevice, 0u);
        EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
        // Each case uses a file of the same name from another directory, so the module has to be
        // gone before the next version is tried.
        EXPECT_FALSE(ModuleLoaded(DriverFile(dir, "rdrva")));
    }
}

}  // namespace
