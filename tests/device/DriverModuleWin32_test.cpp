// Windows driver modules: file names, the restricted search (never the current directory),
// the version resources of the simulated drivers and the roll check through the system
// directory.
#if defined(_WIN32)
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "SimDevice.h"
#include "platform/DriverModule.h"
#include "platform/ModuleVersion.h"
#include "tavrin_sensor.h"

using namespace tavrin;
using namespace tavrin::test;
namespace fs = std::filesystem;

namespace {

// Checks on Windows which directories a driver module may be loaded from, and that its version can
// be read from the file without loading it. One fixture plants a real driver in the current
// directory to show that the search passes it by; the version tests read variant builds kept below
// kDriverDir. The last test joins both halves: it installs a variant, reads its version, then
// enumerates and opens the device. The tests share the process's current directory,
// TAVRIN_DRIVER_DIR and loaded modules, so a change left behind would alter later results.
std::string SystemDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    return fs::path(std::wstring(buffer, n)).string();
}

// The extension is added only when it is missing and the case is kept. Everything up to the last
// separator goes, and so does a bare drive prefix, which would otherwise mean the current
// directory of that drive.
TEST(DriverModuleWin32, PlatformFileNames) {
    EXPECT_EQ(platform::PlatformModuleName("rdrva.dll"), "rdrva.dll");
    EXPECT_EQ(platform::PlatformModuleName("RDRVB.DLL"), "RDRVB.DLL");
    EXPECT_EQ(platform::PlatformModuleName("rdrvc"), "rdrvc.dll");
    EXPECT_EQ(platform::PlatformModuleName("..\\x\\rdrva.dll"), "rdrva.dll");  // never a path
    EXPECT_EQ(platform::PlatformModuleName("../x/rdrva.dll"), "rdrva.dll");
    EXPECT_EQ(platform::PlatformModuleName("C:rdrva.dll"), "rdrva.dll");
}

// Makes a fresh temporary directory with a copy of rdrvb the current one, so a search that looked
// there would find a loadable driver.
class PlantedDriver : public ::testing::Test {
protected:
    void SetUp() override {
        GetCurrentDirectoryW(MAX_PATH, cwd);
        planted = MakeTempDirectory("tavrin-planted-");
        ASSERT_FALSE(planted.empty());
        fs::copy_file(DriverFile(kDriverDir, "rdrvb"), DriverFile(planted, "rdrvb"));
        ASSERT_TRUE(SetCurrentDirectoryW(fs::path(planted).wstring().c_str()));
    }
    void TearDown() override {
        // The current directory has to be left first: Windows does not remove a directory that a
        // process is using as its current one.
        SetCurrentDirectoryW(cwd);
        unsetenv("TAVRIN_DRIVER_DIR");
        std::error_code ec;
        fs::remove_all(planted, ec);
    }
    wchar_t cwd[MAX_PATH + 1] = {};
    std::string planted;
};

TEST_F(PlantedDriver, AModuleInTheCurrentDirectoryIsNeverLoaded) {
    // The ordinary search would take it from the current directory...
    HMODULE ordinary = LoadLibraryA("rdrvb.dll");
    ASSERT_NE(ordinary, nullptr) << "the planted module is loadable at all";
    // The control load must be undone before the real checks, or the ModuleLoaded checks below
    // would report this copy instead of one taken by the driver search.
    FreeLibrary(ordinary);
    ASSERT_FALSE(ModuleLoaded(DriverFile(planted, "rdrvb")));

    // ...the driver search does not, whatever relative $TAVRIN_DRIVER_DIR says.
    const std::string driveRelative = kDriverDir.substr(2);  // "\work\...\drivers" on the current drive
    // None of these values is a full path. driveRelative is kDriverDir without its two-character
    // drive prefix, so it starts at a root but still depends on the current drive; "C:drivers"
    // names a drive but depends on the current directory there.
    for (const std::string &dir : {std::string(""), std::string("."), std::string(".\\"), std::string("..\\"),
                                   std::string("drivers"), driveRelative, std::string("C:drivers")}) {
        SCOPED_TRACE("TAVRIN_DRIVER_DIR=" + dir);
        setenv("TAVRIN_DRIVER_DIR", dir.c_str(), 1);
        platform::ModuleHandle m = platform::LoadDriverModule("rdrvb.dll");
        EXPECT_EQ(m, nullptr);
        // The handle is null when the test passes, so unloading must accept null; after a wrong
        // load this keeps the module from reaching the next round.
        platform::UnloadDriverModule(m);
        EXPECT_FALSE(ModuleLoaded(DriverFile(planted, "rdrvb")));
    }
    unsetenv("TAVRIN_DRIVER_DIR");
    EXPECT_EQ(platform::LoadDriverModule("rdrvb.dll"), nullptr);
    EXPECT_EQ(platform::LoadDriverModule(".\\rdrvb.dll"), nullptr);  // a path in the name is dropped

    // The scanner-level interface finds no scanner either.
    TAVRIN_HANDLE h = nullptr;
    ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK);
    // Starts at 9 so that the 0 expected below must have been written by the call. Finding no
    // driver counts as success with an empty list, not as an error.
    uint32_t count = 9;
    uint16_t *ids = nullptr;
    EXPECT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, nullptr), TAVRIN_OK);
    EXPECT_EQ(count, 0u);
    Tavrin_Terminate(&h);
    EXPECT_FALSE(ModuleLoaded(DriverFile(planted, "rdrvb")));
}

TEST_F(PlantedDriver, AnAbsoluteDriverDirectoryIsUsed) {
    // Three spellings of one directory: plain, with a trailing backslash and with forward slashes.
    // Each must end at the same module file.
    for (const std::string &dir : {kDriverDir, kDriverDir + "\\", fs::path(kDriverDir).generic_string()}) {
        SCOPED_TRACE(dir);
        setenv("TAVRIN_DRIVER_DIR", dir.c_str(), 1);
        platform::ModuleHandle m = platform::LoadDriverModule("rdrvb.dll");
        ASSERT_NE(m, nullptr);
        EXPECT_NE(platform::FindModuleSymbol(m, "CreateISensor"), nullptr);
        EXPECT_NE(platform::FindModuleSymbol(m, "DestroyISensor"), nullptr);
        EXPECT_EQ(platform::FindModuleSymbol(m, "SimSensor"), nullptr);
        EXPECT_EQ(platform::FindModuleSymbol(m, nullptr), nullptr);
        EXPECT_TRUE(ModuleLoaded(DriverFile(kDriverDir, "rdrvb")));
        EXPECT_FALSE(ModuleLoaded(DriverFile(planted, "rdrvb")));
        // This must drop the last reference, so that the next spelling is tested by a real load.
        platform::UnloadDriverModule(m);
        EXPECT_FALSE(ModuleLoaded(DriverFile(kDriverDir, "rdrvb")));
    }
    EXPECT_EQ(platform::LoadDriverModule("nosuchdriver.dll"), nullptr);
    EXPECT_EQ(platform::FindModuleSymbol(nullptr, "CreateISensor"), nullptr);
}

TEST(ModuleVersionWin32, ReadsTheVersionResourceOfEachBuild) {
    struct Case {
        const char *dir;
        uint16_t v[4];
        bool signature, translation;
    } cases[] = {
        {"", {1, 2, 0, 0}, true, true},
        {"version-2.0.0.0", {2, 0, 0, 0}, true, true},
        {"version-1.0.0.4", {1, 0, 0, 4}, true, true},
        {"version-1.0.0.5", {1, 0, 0, 5}, true, true},
        {"no-signature", {2, 0, 0, 0}, false, true},
        {"no-translation", {2, 0, 0, 0}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        // An empty dir stands for the build directly in kDriverDir, so no separator is added for
        // it.
        const std::string file = DriverFile(*c.dir ? kDriverDir + "\\" + c.dir : kDriverDir, "rdrva");
        platform::ModuleFileVersion v;
        ASSERT_TRUE(platform::ReadModuleFileVersion(file, v));
        EXPECT_EQ(v.major, c.v[0]);
        EXPECT_EQ(v.minor, c.v[1]);
        EXPECT_EQ(v.build, c.v[2]);
        EXPECT_EQ(v.revision, c.v[3]);
        // A wrong signature or a missing translation does not make the read fail; both are only
        // reported, and the caller has to judge them.
        EXPECT_EQ(v.signature == TAVRIN_VERSION_SIGNATURE, c.signature);
        EXPECT_EQ(v.hasTranslation, c.translation);
        EXPECT_FALSE(ModuleLoaded(file)) << "read, not loaded";
    }
}

TEST(ModuleVersionWin32, FilesWithoutAVersionFailCleanly) {
    const std::string dir = MakeTempDirectory("tavrin-version-");
    ASSERT_FALSE(dir.empty());
    platform::ModuleFileVersion v;
    v.major = 9;
    EXPECT_FALSE(platform::ReadModuleFileVersion("", v));
    EXPECT_EQ(v.major, 0u) << "cleared on failure";
    EXPECT_FALSE(platform::ReadModuleFileVersion(dir + "\\missing.dll", v));
    EXPECT_FALSE(platform::ReadModuleFileVersion(dir, v));  // a directory
    std::ofstream(dir + "\\text.dll") << "not a module\n";
    EXPECT_FALSE(platform::ReadModuleFileVersion(dir + "\\text.dll", v));

    // Copies of a driver cut short: none may crash the reader; one cut before its resources
    // has no version.
    std::vector<char> module;
    {
        std::ifstream in(DriverFile(kDriverDir, "rdrva"), std::ios::binary);
        module.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(module.size(), 4096u);
    const std::string cut = dir + "\\cut.dll";
    auto check = [&](size_t length) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // file before the reader opens it.
        std::ofstream(cut, std::ios::binary | std::ios::trunc).write(module.data(), static_cast<long>(length));
        platform::ModuleFileVersion out;
        return platform::ReadModuleFileVersion(cut, out);
    };
    for (size_t length : {size_t{0}, size_t{2}, size_t{64}, size_t{512}, size_t{1024}}) EXPECT_FALSE(check(length));
    // The + 1 keeps the step above zero. A module of 46000 bytes gives a step of 2001 and 23
    // lengths, 0 to 44022. Results are ignored because a late cut may still leave the version
    // readable.
    for (size_t length = 0; length < module.size(); length += module.size() / 23 + 1) check(length);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(ModuleVersionWin32, SystemDriverPathIsTheSystemDirectoryUnlessADriverDirectoryHoldsTheModule) {
    unsetenv("TAVRIN_DRIVER_DIR");
    EXPECT_EQ(platform::SystemDriverPath("rdrva.dll"), SystemDirectory() + "\\rdrva.dll");
    setenv("TAVRIN_DRIVER_DIR", (kDriverDir + "\\version-1.0.0.4").c_str(), 1);
    EXPECT_EQ(fs::path(platform::SystemDriverPath("rdrva.dll")),
              fs::path(DriverFile(kDriverDir + "\\version-1.0.0.4", "rdrva")));
    // An absolute directory that lacks the module does not count: the path falls back to the
    // system directory.
    setenv("TAVRIN_DRIVER_DIR", (kDriverDir + "\\no-drivers-here").c_str(), 1);
    EXPECT_EQ(platform::SystemDriverPath("rdrva.dll"), SystemDirectory() + "\\rdrva.dll");
    unsetenv("TAVRIN_DRIVER_DIR");
}

// The roll check reads the copy in the system directory when no driver directory is given,
// and the module is loaded from there too. Needs a writable system directory (a Wine prefix or
// an administrator); skipped otherwise.
using SystemDirectoryDriver = SimDeviceTest;

TEST_F(SystemDirectoryDriver, RollCheckReadsTheVersionResourceInTheSystemDirectory) {
    const std::string installed = SystemDirectory() + "\\rdrva.dll";
    struct RemoveAtEnd {  // a copy left behind would serve every later test as a type 1 driver
        std::string file;
        ~RemoveAtEnd() {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } removeAtEnd{installed};
    struct Case {
        const char *dir;
        uint32_t rollCapable;
    } cases[] = {{"version-1.0.0.4", 0}, {"version-1.0.0.5", 1}, {"version-2.0.0.0", 1}, {"no-translation", 0}};
    unsetenv("TAVRIN_DRIVER_DIR");
    Configure("[type1]\nmodel_class = 3\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dir);
        std::error_code ec;
        // Each case overwrites the copy of the one before. Windows refuses to overwrite a loaded
        // module, so the terminate and the unloaded check at the end of the loop are needed for
        // the next copy.
        if (!fs::copy_file(DriverFile(kDriverDir + "\\" + c.dir, "rdrva"), installed,
                           fs::copy_options::overwrite_existing, ec))
            GTEST_SKIP() << "the system directory is not writable: " << ec.message();
        platform::ModuleFileVersion v;
        ASSERT_TRUE(platform::ReadModuleFileVersion(platform::SystemDriverPath("rdrva.dll"), v));
        Init();
        uint32_t count = 0;
        uint16_t *ids = nullptr;
        DeviceListEntry *entries = nullptr;
        ASSERT_EQ(Tavrin_EnumerateDevice(h, &count, &ids, &entries), TAVRIN_OK);
        ASSERT_EQ(count, 1u);
        // The same answer must appear twice: here in the list before the device is opened, and
        // later in the device information.
        EXPECT_EQ(entries[0].RollCapable, c.rollCapable);
        ASSERT_EQ(Tavrin_OpenDevice(h, 0x0001), TAVRIN_OK);
        EXPECT_TRUE(ModuleLoaded(installed)) << "loaded from the system directory";
        DeviceInfo info{};
        ASSERT_EQ(Tavrin_GetDeviceInfo(h, 0x00FF, 0, &info), TAVRIN_OK);
        EXPECT_EQ(info.RollCapable, c.rollCapable);
        EXPECT_EQ(Tavrin_Terminate(&h), TAVRIN_OK);
        EXPECT_FALSE(ModuleLoaded(installed));
    }
}

}  // namespace
#endif
