#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <functional>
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

// Runs fn in a child process and returns its exit code, or -1 when it has not ended within
// `seconds` (it is killed then). With asNobody, a child of the superuser first becomes user
// and group 65534, for whom permission bits do count.
int RunInChild(const std::function<int()> &fn, bool asNobody = false, int seconds = 10) {
    const pid_t pid = fork();
    if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // A reader that does not stop at the size limit gives up here instead of eating the machine.
        const rlimit memory{std::size_t{1} << 30, std::size_t{1} << 30};
        setrlimit(RLIMIT_AS, &memory);
#endif
        if (asNobody && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        _exit(fn());
    }
    if (pid < 0) return -2;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string TypeOf(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISDIR(st.st_mode)) return "directory";
    return S_ISREG(st.st_mode) ? "file of " + std::to_string(st.st_size) + " bytes" : "other";
}

unsigned ModeOf(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
}

int EntriesIn(const fs::path &dir) {
    int n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir)) ++n;
    return n;
}

const std::string kKept = "[Other]\nSecret=keep-me\n[Device]\nLastOpenedDeviceID=2\nOtherKey=1\n";

// Filler lines that take the text to exactly `size` bytes.
std::string PaddedTo(std::string text, std::size_t size) {
    text += "[Filler]\n";
    while (text.size() + 64 < size) text += "k=" + std::string(60, 'v') + "\n";
    text += "x=" + std::string(size - text.size() - 3, 'w') + "\n";
    return text;
}

// A directory nobody but its owner may enter and none may write: the superuser runs the
// write as user nobody, whom the permission bits do stop.
TEST(ProfileString, AnUnwritableDirectoryFailsWithoutHarm) {
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    WriteAll(file, "[Device]\nLastOpenedDeviceID=2\n");
    if (geteuid() == 0) {  // only the directory stands in the way
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    EXPECT_EQ(RunInChild([&] { return WriteSettingsString(file, "Device", "LastOpenedDeviceID", "3") ? 1 : 0; }, true), 0);
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 2);
    EXPECT_EQ(EntriesIn(dir.path()), 1);
}

// Files that exist but cannot be read whole: the reader gives the default at once, the
// writer refuses, and the file stays what it was with nothing left beside it.
TEST(SettingsFile, UnreadableFilesReadAsEmptyAndAreNeverReplaced) {
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    } cases[] = {
        {"one byte above the size limit", [](const std::string &f) { WriteAll(f, PaddedTo(kKept, kMaxSettingsFile + 1)); }},
        {"a directory", [](const std::string &f) { fs::create_directory(f); }},
        {"a FIFO", [](const std::string &f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [](const std::string &f) { fs::create_symlink("/dev/zero", f); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.File("Tavrin.ini");
        c.make(file);
        const std::string typeBefore = TypeOf(file);
        const std::string textBefore = TypeOf(file).rfind("file", 0) == 0 ? ReadAll(file) : std::string();
        EXPECT_EQ(RunInChild([&] { return ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255) == 255 ? 0 : 1; }), 0);
        EXPECT_EQ(RunInChild([&] { return WriteSettingsString(file, "Device", "LastOpenedDeviceID", "3") ? 1 : 0; }), 0);
        EXPECT_EQ(TypeOf(file), typeBefore);
        if (!textBefore.empty()) {
            EXPECT_TRUE(ReadAll(file) == textBefore);
        }
        EXPECT_EQ(EntriesIn(dir.path()), 1);
    }
}

TEST(SettingsFile, TheSizeLimitIsInclusiveAndNoWriteCrossesIt) {
    TempDir dir;
    const std::string file = dir.File("Tavrin.ini");
    const std::string full = PaddedTo(kKept, kMaxSettingsFile);
    ASSERT_EQ(full.size(), kMaxSettingsFile);
    WriteAll(file, full);
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 2);
    EXPECT_TRUE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "3"));  // same length
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 3);
    EXPECT_FALSE(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "259"));  // would grow past it
    EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), 3);
    EXPECT_EQ(ReadAll(file).size(), kMaxSettingsFile);
}

// A file the caller may not read is never replaced. Run as the caller and, under the
// superuser (whom permission bits do not stop from reading), also as user nobody in a
// directory nobody may write, so that a replacement would succeed if it were tried.
TEST(SettingsFile, AFileTheCallerCannotReadIsKeptWhole) {
    for (const bool asNobody : {false, true}) {
        if (asNobody && geteuid() != 0) continue;
        SCOPED_TRACE(asNobody ? "as user nobody" : "as the caller");
        TempDir dir;
        const std::string file = dir.File("Tavrin.ini");
        WriteAll(file, kKept);
        if (asNobody) {
            ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        EXPECT_EQ(RunInChild([&] { return WriteSettingsString(file, "Device", "LastOpenedDeviceID", "1") ? 1 : 0; },
                             asNobody),
                  0);
        EXPECT_EQ(ModeOf(file), 0u);
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(ReadAll(file), kKept);
        EXPECT_EQ(EntriesIn(dir.path()), 1);
    }
}

TEST(SettingsFile, ReadOnlyFilesAreNotWrittenAndWritesKeepTheMode) {
    struct Case {
        unsigned mode;
        bool written;
    } cases[] = {{0444, false}, {0400, false}, {0600, true}, {0640, true}, {0664, true}, {0604, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const std::string file = dir.File("Tavrin.ini");
        WriteAll(file, kKept);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(WriteSettingsString(file, "Device", "LastOpenedDeviceID", "3"), c.written);
        EXPECT_EQ(ModeOf(file), c.mode);
        EXPECT_EQ(ReadSettingsInt(file, "Device", "LastOpenedDeviceID", 255), c.written ? 3 : 2);
        EXPECT_EQ(ReadSettingsInt(file, "Other", "Secret", 7), 0);  // present (not a number)
        EXPECT_EQ(ReadSettingsInt(file, "Device", "OtherKey", 7), 1);
    }
    TempDir dir;
    const std::string fresh = dir.File("Tavrin.ini");
    ASSERT_TRUE(WriteSettingsString(fresh, "Device", "LastOpenedDeviceID", "3"));
    EXPECT_EQ(ModeOf(fresh), 0644u);
}

// With no usable settings directory the path of the settings file is a bare name: such a
// file, say one left in the current directory, is neither read nor written.
TEST(SettingsFile, RelativePathsAreNeitherReadNorWritten) {
    TempDir dir;
    char cwd[4096] = {};
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    WriteAll("Tavrin.ini", "[Device]\nLastOpenedDeviceID=2\n");
    EXPECT_EQ(ReadSettingsInt("Tavrin.ini", "Device", "LastOpenedDeviceID", 255), 255);
    EXPECT_EQ(ReadSettingsInt("./Tavrin.ini", "Device", "LastOpenedDeviceID", 255), 255);
    EXPECT_FALSE(WriteSettingsString("Tavrin.ini", "Device", "LastOpenedDeviceID", "3"));
    EXPECT_FALSE(WriteSettingsString("sub/Tavrin.ini", "Device", "LastOpenedDeviceID", "3"));
    EXPECT_EQ(ReadAll("Tavrin.ini"), "[Device]\nLastOpenedDeviceID=2\n");
    EXPECT_EQ(EntriesIn("."), 1);
    ASSERT_EQ(chdir(cwd), 0);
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
    setenv("TAVRIN_CONFIG_DIR", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_EQ(SettingsDirectory(), "");  // longer than a settings path may be
    // Relative directories are skipped; with none left there is no settings directory.
    setenv("TAVRIN_CONFIG_DIR", "relative/dir", 1);
    setenv("XDG_CONFIG_HOME", "/tmp/b", 1);
    EXPECT_EQ(SettingsDirectory(), "/tmp/b/tavrin");
    setenv("XDG_CONFIG_HOME", "./b", 1);
    EXPECT_EQ(SettingsDirectory(), "/tmp/c/.config/tavrin");
    setenv("HOME", "c", 1);
    EXPECT_EQ(SettingsDirectory(), "");
    unsetenv("TAVRIN_CONFIG_DIR");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(SettingsDirectory(), "");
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

// The profile functions would read any file whole and write over one they could not read:
// the checks before them keep an oversized file and a read-only one as they are, and a bare
// file name (which they would look for in the Windows directory) is not used at all.
TEST(SettingsFile, OversizedReadOnlyAndRelativeFilesAreKept) {
    TempDir dir;
    const std::string kept = "[Other]\r\nSecret=keep-me\r\n[Device]\r\nLastOpenedDeviceID=2\r\n";
    const std::string big = dir.File("big.ini");
    std::string text = kept;
    while (text.size() <= kMaxSettingsFile) text += "k=" + std::string(60, 'v') + "\r\n";
    WriteAll(big, text);
    EXPECT_EQ(ReadSettingsInt(big, "Device", "LastOpenedDeviceID", 255), 255);
    EXPECT_FALSE(WriteSettingsString(big, "Device", "LastOpenedDeviceID", "3"));
    EXPECT_EQ(fs::file_size(big), text.size());

    const std::string locked = dir.File("locked.ini");
    WriteAll(locked, kept);
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ReadSettingsInt(locked, "Device", "LastOpenedDeviceID", 255), 2);
    EXPECT_FALSE(WriteSettingsString(locked, "Device", "LastOpenedDeviceID", "3"));
    EXPECT_EQ(ReadSettingsInt(locked, "Device", "LastOpenedDeviceID", 255), 2);
    EXPECT_EQ(ReadSettingsInt(locked, "Other", "Secret", 7), 0);  // present (not a number)
    SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);

    const std::string fresh = dir.File("fresh.ini");
    EXPECT_TRUE(WriteSettingsString(fresh, "Device", "LastOpenedDeviceID", "3"));
    EXPECT_EQ(ReadSettingsInt(fresh, "Device", "LastOpenedDeviceID", 255), 3);

    EXPECT_EQ(ReadSettingsInt("Tavrin-relative.ini", "Device", "LastOpenedDeviceID", 255), 255);
    EXPECT_FALSE(WriteSettingsString("Tavrin-relative.ini", "Device", "LastOpenedDeviceID", "3"));
    EXPECT_FALSE(fs::exists(JoinPath(SettingsDirectory(), "Tavrin-relative.ini")));
}
#endif

}  // namespace
}  // namespace tavrin::platform
