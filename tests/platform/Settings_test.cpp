#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/IniFile.h"
#include "platform/Platform.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("tavrin-settings-" + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string &name) const { return (path_ / name).string(); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

[[maybe_unused]] std::string ReadAll(const std::string &file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string &file, const std::string &text) { std::ofstream(file, std::ios::binary) << text; }

TEST(ProfileInt, MissingFileSectionOrKeyGivesTheDefault) {
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 255);
    WriteAll(file, "[Other]\nLastOpenedDeviceID=3\n");
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 255);
    WriteAll(file, "[Device]\nSomethingElse=3\n");
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 255);
}

TEST(ProfileInt, ValuesAreReadLikeTheWindowsProfileFunctions) {
    struct Case {
        const char *text;
        int expected;
    };
    const Case cases[] = {
        {"[Device]\nLastOpenedDeviceID=258\n", 258},
        {"[device]\r\nlastopeneddeviceid = 2\r\n", 2},  // names without regard to case, CRLF
        {"[Device]\nLastOpenedDeviceID=12abc\n", 12},
        {"[Device]\nLastOpenedDeviceID=abc\n", 0},
        {"[Device]\nLastOpenedDeviceID=\n", 255},
        {"[Device]\nLastOpenedDeviceID=-4\n", -4},
        {"[Device]\nLastOpenedDeviceID=0x102\n", 258},
        {"[A]\nLastOpenedDeviceID=1\n[Device]\nLastOpenedDeviceID=3\n", 3},
        {"LastOpenedDeviceID=9\n[Device\nLastOpenedDeviceID=4\n", 255},  // broken section line
    };
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    for (const Case &c : cases) {
        WriteAll(file, c.text);
        EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), c.expected) << c.text;
    }
}

TEST(ProfileInt, GarbageNeverCrashesTheReader) {
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int n = round * 7;
        for (int i = 0; i < n; ++i) text += static_cast<char>(byte(rng) % 4 == 0 ? "[]=\n"[byte(rng) % 4] : byte(rng));
        WriteAll(file, text);
        (void)ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255);
    }
    fs::create_directories(dir.File("adir"));
    EXPECT_EQ(ReadSettingsInt(dir.File("adir"), "Device", "Key", 17), 17);  // a directory, not a file
}

TEST(ProfileString, WrittenValuesReadBackAndOtherKeysSurvive) {
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    WriteAll(file, "[Device]\nOther=1\n[Later]\nX=5\n");
    ASSERT_TRUE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "258"));
    ASSERT_TRUE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "2"));
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 2);
    EXPECT_EQ(ReadSettingsInt(file, "Device", "Other", 0), 1);
    EXPECT_EQ(ReadSettingsInt(file, "Later", "X", 0), 5);
}

#if !defined(_WIN32)
TEST(ProfileString, WritesCreateTheDirectoryAndKeepOtherContent) {
    TempDir dir;
    const std::string file = dir.File("nested/deeper/Tavrin.ini");
    ASSERT_TRUE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "2"));
    EXPECT_EQ(ReadAll(file), "[Device]\nLastOpenedDeviceID=2\n");
    ASSERT_TRUE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "259"));
    EXPECT_EQ(ReadAll(file), "[Device]\nLastOpenedDeviceID=259\n");
    WriteAll(file, "; comment\n[Device]\nOther=1\n\n[Later]\nX=5\n");
    ASSERT_TRUE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "0"));
    EXPECT_EQ(ReadAll(file), "; comment\n[Device]\nOther=1\nLastOpenedDeviceID=0\n\n[Later]\nX=5\n");
    EXPECT_EQ(ReadSettingsInt(file, "Later", "X", 0), 5);
    // Nothing but the file itself is left behind in the directory.
    int entries = 0;
    for (const auto &e : fs::directory_iterator(fs::path(file).parent_path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(ProfileString, AnUnwritableDirectoryFailsWithoutHarm) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    WriteAll(file, "[Device]\nLastOpenedDeviceID=2\n");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "3"));
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 2);
}

TEST(SettingsDirectory, FollowsTheEnvironmentInOrder) {
    const char *saved[3] = {std::getenv("TAVRIN_CONFIG_DIR"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")};
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    setenv("TAVRIN_CONFIG_DIR", "/tmp/a", 1);
    setenv("XDG_CONFIG_HOME", "/tmp/b", 1);
    setenv("HOME", "/tmp/c", 1);
    EXPECT_EQ(SettingsDirectory(), "/tmp/a");
    unsetenv("TAVRIN_CONFIG_DIR");
    EXPECT_EQ(SettingsDirectory(), "/tmp/b/tavrin");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsDirectory(), "/tmp/c/.config/tavrin");
    setenv("TAVRIN_CONFIG_DIR", std::string(300, 'x').c_str(), 1);
    EXPECT_EQ(SettingsDirectory(), "");  // longer than a settings path may be
    const char *names[3] = {"TAVRIN_CONFIG_DIR", "XDG_CONFIG_HOME", "HOME"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) setenv(names[i], keep[i].c_str(), 1);
        else unsetenv(names[i]);
    }
    EXPECT_EQ(JoinPath("/etc", "Tavrin.ini"), "/etc/Tavrin.ini");
    EXPECT_EQ(JoinPath("/etc/", "Tavrin.ini"), "/etc/Tavrin.ini");
}
#else
TEST(SettingsDirectory, IsTheWindowsDirectory) {
    char buffer[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
    EXPECT_EQ(SettingsDirectory(), std::string(buffer, n));
    EXPECT_EQ(JoinPath("C:\\Windows", "Tavrin.ini"), "C:\\Windows\\Tavrin.ini");
}
#endif

}  // namespace
}  // namespace tavrin::platform
