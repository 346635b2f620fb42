// Driver module loading, the module file version note and the ISensor table layout.
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>

#include "SimDevice.h"
#include "device/RollCheck.h"
#include "platform/DriverModule.h"
#include "platform/ModuleVersion.h"
#if !defined(_WIN32)
#include "platform/posix/ModuleSearch.h"
#endif
#include "tavrin_sensor.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

#if !defined(_WIN32)  // Windows: DriverModuleWin32_test.cpp
// On systems other than Windows, checks how a driver name becomes a shared library file, which
// directories are searched for it and how its version is read from the file without loading it.
// Loading is tried inside this process through TAVRIN_DRIVER_DIR, and in a helper process where
// the library path matters from program start. The version reader gets intact variant builds
// first, then cut and damaged copies. The roll rule is checked on hand-filled versions on every
// platform, and the sensor table positions where the compiler's member pointers reveal them.
TEST(DriverModule, PlatformFileNames) {
    // The .dll ending is recognised in either case, while the case of the base name is kept
    // because file names here may be case-sensitive.
    EXPECT_EQ(platform::PlatformModuleName("rdrva.dll"), "librdrva.so");
    EXPECT_EQ(platform::PlatformModuleName("RDRVB.DLL"), "libRDRVB.so");
    EXPECT_EQ(platform::PlatformModuleName("rdrvc"), "librdrvc.so");
    EXPECT_EQ(platform::PlatformModuleName("../x/rdrva.dll"), "librdrva.so");  // never a path
}

// Remembers the current directory so that a test may change it. The return in TearDown uses
// EXPECT, so the variable is still cleared when chdir fails.
class DriverDirectory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr); }
    void TearDown() override {
        EXPECT_EQ(chdir(cwd), 0);
        unsetenv("TAVRIN_DRIVER_DIR");
    }
    char cwd[4096] = {};
};

TEST_F(DriverDirectory, OnlyAnAbsoluteDriverDirectoryIsSearchedNeverTheCurrentOne) {
    ASSERT_EQ(chdir(kDriverDir.c_str()), 0);  // the modules lie in the current directory
    // "." and "./" name the very directory that holds librdrvb.so, so a search that accepted
    // relative values would succeed here.
    for (const char *dir : {"", ".", "./", "drivers", "../drivers"}) {
        SCOPED_TRACE(std::string("TAVRIN_DRIVER_DIR=") + dir);
        setenv("TAVRIN_DRIVER_DIR", dir, 1);
        platform::ModuleHandle m = platform::LoadDriverModule("rdrvb.dll");
        EXPECT_EQ(m, nullptr);
        platform::UnloadDriverModule(m);
    }
    unsetenv("TAVRIN_DRIVER_DIR");
    EXPECT_EQ(platform::LoadDriverModule("rdrvb.dll"), nullptr);

    // The same name now loads, which shows that the nulls above came from the search rule and not
    // from a missing or broken module.
    setenv("TAVRIN_DRIVER_DIR", kDriverDir.c_str(), 1);
    platform::ModuleHandle m = platform::LoadDriverModule("rdrvb.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(platform::FindModuleSymbol(m, "CreateISensor"), nullptr);
    EXPECT_NE(platform::FindModuleSymbol(m, "DestroyISensor"), nullptr);
    EXPECT_EQ(platform::FindModuleSymbol(m, "SimSensor"), nullptr);
    EXPECT_TRUE(ModuleLoaded(kDriverDir + "/librdrvb.so"));
    platform::UnloadDriverModule(m);
    EXPECT_FALSE(ModuleLoaded(kDriverDir + "/librdrvb.so"));
    EXPECT_EQ(platform::LoadDriverModule("nosuchdriver.dll"), nullptr);
}

TEST_F(DriverDirectory, TheSearchListHoldsAbsoluteDirectoriesOnly) {
    setenv("TAVRIN_DRIVER_DIR", kDriverDir.c_str(), 1);
    const char *saved = std::getenv("LD_LIBRARY_PATH");
    // The text is copied because the setenv below may invalidate the pointer that getenv returned;
    // saved itself then only tells whether the variable was set.
    const std::string keep = saved ? saved : "";
    // Splits into six entries: empty, "relative", empty, "./here", "/opt/tavrin-test-lib/" and
    // empty. Only the fifth is absolute, and it is looked up below without its trailing slash.
    setenv("LD_LIBRARY_PATH", ":relative::./here:/opt/tavrin-test-lib/:", 1);
    const std::vector<std::string> dirs = platform::DriverSearchDirectories();
    // Restored before the first assertion, since a failing ASSERT leaves the test at once.
    if (saved) setenv("LD_LIBRARY_PATH", keep.c_str(), 1);
    else unsetenv("LD_LIBRARY_PATH");
    ASSERT_GE(dirs.size(), 3u);
    EXPECT_EQ(dirs[0], kDriverDir);
    for (const std::string &dir : dirs) {
        // Reading dir[0] is defined even for an empty string: it yields a null character, so an
        // empty entry fails the check.
        EXPECT_EQ(dir[0], '/') << dir;
        EXPECT_EQ(std::count(dirs.begin(), dirs.end(), dir), 1) << dir;
    }
    const auto lib = std::find(dirs.begin(), dirs.end(), "/opt/tavrin-test-lib");
    const auto usr = std::find(dirs.begin(), dirs.end(), "/usr/lib");
    ASSERT_NE(lib, dirs.end());
    ASSERT_NE(usr, dirs.end());
    EXPECT_LT(lib, usr);  // the library path comes before the built-in directories
}

// The loader takes $LD_LIBRARY_PATH from the environment a process starts with, so each case
// runs the open_device helper as a process of its own, in the directory of a planted
// librdrvc.so whose constructor leaves a mark.
TEST(PlantedDriver, NeverLoadsFromTheCurrentDirectory) {
    const std::string work = MakeTempDirectory("tavrin-planted-");
    ASSERT_FALSE(work.empty());
    const std::string mark = work + "/mark";
    // Runs the helper inside the planted directory and returns the first line it prints. env -u
    // removes any inherited driver directory, so only the library path under test can lead to the
    // module.
    auto run = [&](const std::string &libraryPath) {
        const std::string command = "cd '" TAVRIN_PLANTED_DIR "' && env -u TAVRIN_DRIVER_DIR TAVRIN_PLANTED_MARK='" +
                                    mark + "' TAVRIN_CONFIG_DIR='" + work + "/config' LD_LIBRARY_PATH='" + libraryPath +
                                    "' '" TAVRIN_OPEN_DEVICE "' 3 > '" + work + "/out'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(work + "/out");
        std::string out;
        std::getline(in, out);
        return out;
    };
    // The loader reads an empty entry as the current directory, so the colons put one at the
    // start, at the end and in the middle; the other values name that directory in relative form.
    for (const char *path : {":/nonexistent", "/nonexistent:", "/a::/b", ".", "./", "planted/..", ""}) {
        SCOPED_TRACE(std::string("LD_LIBRARY_PATH=") + path);
        // This line cannot tell a load from a failed search, because the control run below prints
        // the same text. The mark file is what decides.
        EXPECT_EQ(run(path), "256 0");
        EXPECT_FALSE(std::filesystem::exists(mark));
        // Removed so that one failing path does not make the following ones fail as well.
        std::filesystem::remove(mark);
    }
    // The same module in an absolute library directory is found and loaded (its sensor then
    // fails to be created): the helper and the mark do see a load.
    EXPECT_EQ(run(TAVRIN_PLANTED_DIR), "256 0");
    EXPECT_TRUE(std::filesystem::exists(mark));
    std::filesystem::remove_all(work);
}

TEST(ModuleVersion, ReadsTheVersionNoteOfEachBuild) {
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
        platform::ModuleFileVersion v;
        ASSERT_TRUE(platform::ReadModuleFileVersion(kDriverDir + "/" + c.dir + "/librdrva.so", v));
        EXPECT_EQ(v.major, c.v[0]);
        EXPECT_EQ(v.minor, c.v[1]);
        EXPECT_EQ(v.build, c.v[2]);
        EXPECT_EQ(v.revision, c.v[3]);
        // A wrong signature or a missing translation is reported through the fields while the read
        // itself succeeds; refusing such a file is left to RollCheckFileVersion.
        EXPECT_EQ(v.signature == TAVRIN_VERSION_SIGNATURE, c.signature);
        EXPECT_EQ(v.hasTranslation, c.translation);
        EXPECT_FALSE(ModuleLoaded(kDriverDir + "/" + c.dir + "/librdrva.so")) << "read, not loaded";
    }
    platform::ModuleFileVersion v;
    EXPECT_FALSE(platform::ReadModuleFileVersion("", v));
    EXPECT_FALSE(platform::ReadModuleFileVersion("/nonexistent/librdrva.so", v));
    EXPECT_FALSE(platform::ReadModuleFileVersion(kDriverDir, v));  // a directory
}

TEST(ModuleVersion, SystemDriverPathFollowsTheDriverDirectory) {
    setenv("TAVRIN_DRIVER_DIR", (kDriverDir + "/version-1.0.0.4").c_str(), 1);
    EXPECT_EQ(platform::SystemDriverPath("rdrva.dll"), kDriverDir + "/version-1.0.0.4/librdrva.so");
    unsetenv("TAVRIN_DRIVER_DIR");
}

// Truncated, bit-flipped and made-up files never crash the reader (the sanitizer builds watch
// every read) and a file cut before the note never yields a version.
TEST(ModuleVersion, DamagedFilesFailCleanly) {
    std::vector<char> module;
    {
        std::ifstream in(kDriverDir + "/librdrva.so", std::ios::binary);
        module.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(module.size(), 1024u);
    const auto at = std::search(module.begin(), module.end(), "Tavrin", "Tavrin" + 6);
    ASSERT_NE(at, module.end());
    // In an ELF note the name is padded to a multiple of 4, so "Tavrin" and its null take 8 bytes,
    // and 24 more are counted after it. With the name at 512 noteEnd is 544, and the cut to 543
    // loses just the last byte.
    const size_t noteEnd = static_cast<size_t>(at - module.begin()) + 8 + 24;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char dir[] = "/tmp/tavrin-elf-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/damaged.so";
    auto check = [&](const std::vector<char> &bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<long>(bytes.size()));
        platform::ModuleFileVersion v;
        return platform::ReadModuleFileVersion(path, v);
    };
    // 64 bytes is a complete 64-bit ELF header with nothing behind it, and 63 is one short of
    // that; 52 is the size of the 32-bit header.
    for (size_t length : {size_t{0}, size_t{3}, size_t{16}, size_t{52}, size_t{63}, size_t{64}, noteEnd - 1}) {
        EXPECT_FALSE(check(std::vector<char>(module.begin(), module.begin() + static_cast<long>(length)))) << length;
    }
    // At most 41 lengths: 20000 bytes give a step of 488. A cut behind the note may still yield a
    // version, so the result is not checked.
    for (size_t length = 0; length < module.size(); length += module.size() / 41 + 1)
        check(std::vector<char>(module.begin(), module.begin() + static_cast<long>(length)));
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int round = 0; round < 120; ++round) {
        std::vector<char> bytes = module;
        // Damage the headers and tables, where offsets and sizes live.
        for (int k = 0; k < 8; ++k) {
            // About half of the hits go to the first 64 bytes, where the ELF header lies; the rest
            // fall anywhere in the file.
            const size_t pos = random() % 4096 < 2048 ? random() % 64 : random() % bytes.size();
            bytes[pos] = static_cast<char>(random());
        }
        // Every third round also shortens the file, by at least one byte, so offsets that were
        // right may now point past the end.
        if (round % 3 == 0) bytes.resize(random() % bytes.size());
        check(bytes);
    }
    std::vector<char> garbage(4096);
    for (char &b : garbage) b = static_cast<char>(random());
    // A valid start, 64-bit and little-endian, takes the reader past the first checks and into
    // random offsets. The literal is split because the E would otherwise be read as part of the
    // hex escape.
    std::memcpy(garbage.data(), "\x7f" "ELF\x02\x01", 6);
    EXPECT_FALSE(check(garbage));
    std::filesystem::remove_all(dir);
}
#endif

TEST(RollCheck, FileVersionRule) {
    struct Case {
        uint16_t v[4];
        uint32_t signature;
        bool translation, passes;
    } cases[] = {
        {{2, 0, 0, 0}, TAVRIN_VERSION_SIGNATURE, true, true},  {{1, 0, 0, 4}, TAVRIN_VERSION_SIGNATURE, true, false},
        {{1, 0, 0, 5}, TAVRIN_VERSION_SIGNATURE, true, true},  {{1, 0, 1, 0}, TAVRIN_VERSION_SIGNATURE, true, true},
        {{1, 0, 0, 3}, TAVRIN_VERSION_SIGNATURE, true, false}, {{0, 9, 9, 9}, TAVRIN_VERSION_SIGNATURE, true, false},
        {{2, 0, 0, 0}, 0xFEEF04BC, true, false},               {{2, 0, 0, 0}, TAVRIN_VERSION_SIGNATURE, false, false},
    };
    for (const Case &c : cases) {
        platform::ModuleFileVersion v;
        v.major = c.v[0];
        v.minor = c.v[1];
        v.build = c.v[2];
        v.revision = c.v[3];
        v.signature = c.signature;
        v.hasTranslation = c.translation;
        EXPECT_EQ(RollCheckFileVersion(v), c.passes) << c.v[0] << "." << c.v[1] << "." << c.v[2] << "." << c.v[3];
    }
}

#if defined(__GNUC__) && !defined(_MSC_VER)
// In the Itanium C++ ABI (GCC, Clang, MinGW) a pointer to a virtual member holds 1 + the byte
// offset of its slot in the table: the contract fixes those positions.
template <typename F>
std::ptrdiff_t Slot(F member) {
    std::ptrdiff_t raw = 0;
    // Copies only the first word of the member pointer, since no cast to an integer exists. With
    // 8-byte pointers slot 4 is held as 33, and (33 - 1) / 8 gives 4.
    std::memcpy(&raw, &member, sizeof raw);
    return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void *));
}

// A driver is called through these positions, so adding, removing or reordering a virtual member
// of ISensor shifts the ones behind it, and calls into a module built earlier would reach the
// wrong function.
TEST(SensorInterface, SlotsSitAtTheirPositions) {
    EXPECT_EQ(Slot(&ISensor::ReservedSlot0), 0);
    EXPECT_EQ(Slot(&ISensor::Open), 1);
    EXPECT_EQ(Slot(&ISensor::GetDeviceRecord), 4);
    EXPECT_EQ(Slot(&ISensor::ApplyLevel), 6);
    EXPECT_EQ(Slot(&ISensor::SetPrimaryLevel), 8);
    EXPECT_EQ(Slot(&ISensor::SetSecondaryLevel), 9);
    EXPECT_EQ(Slot(&ISensor::SetActive), 11);
    EXPECT_EQ(Slot(&ISensor::SetAuxiliarySetting), 13);
    EXPECT_EQ(Slot(&ISensor::WriteRegister), 16);
    EXPECT_EQ(Slot(&ISensor::ReadRegister), 17);
    EXPECT_EQ(Slot(&ISensor::CaptureFrame), 19);
    EXPECT_EQ(Slot(&ISensor::Capture), 21);
    EXPECT_EQ(Slot(&ISensor::SetFrameCallback), 23);
    EXPECT_EQ(Slot(&ISensor::Control), 26);
    EXPECT_EQ(Slot(&ISensor::ModelClass), 27);
    EXPECT_EQ(Slot(&ISensor::PreCapture), 28);
    // The report's field offsets are part of the same binary contract and must not move either.
    EXPECT_EQ(offsetof(TavrinFrameReport, Score), 8u);
    EXPECT_EQ(offsetof(TavrinFrameReport, Status), 12u);
}
#endif

}  // namespace
