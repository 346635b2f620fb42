// Test fixture for the device suite: the simulated driver modules of the build, a temporary
// settings directory and a simulated scanner configuration written per test. Every test ends
// by checking that no driver module stayed loaded and that every created sensor was destroyed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/LastError.h"
#include "tavrin.h"
#if defined(_WIN32)
#include "platform/Platform.h"
#endif

#ifndef TAVRIN_SIM_DRIVER_DIR
#error "TAVRIN_SIM_DRIVER_DIR must name the directory of the simulated driver modules"
#endif

#if defined(_WIN32)
// The environment as both the C runtime (getenv) and the system (GetEnvironmentVariable) see it.
inline int setenv(const char *name, const char *value, int) {
    SetEnvironmentVariableA(name, value);
    return _putenv((std::string(name) + "=" + value).c_str());
}
inline int unsetenv(const char *name) {
    SetEnvironmentVariableA(name, nullptr);
    return _putenv((std::string(name) + "=").c_str());
}
#endif

namespace tavrin::test {

#if defined(_WIN32)
// The build directory given at configure time, fully qualified (with the drive) at run time.
inline const std::string kDriverDir = std::filesystem::absolute(TAVRIN_SIM_DRIVER_DIR).string();
inline constexpr const char *kModuleExtension = ".dll";
#else
inline const std::string kDriverDir = TAVRIN_SIM_DRIVER_DIR;
inline constexpr const char *kModuleExtension = ".so";
#endif

// The file of driver module `stem` ("rdrva") in dir, as this platform names it.
inline std::string DriverFile(const std::string &dir, const std::string &stem) {
#if defined(_WIN32)
    return dir + "\\" + stem + ".dll";
#else
    return dir + "/lib" + stem + ".so";
#endif
}

// All module files the build made, main and variants.
inline std::vector<std::string> AllDriverFiles() {
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(kDriverDir))
        if (e.path().extension() == kModuleExtension) files.push_back(e.path().string());
    return files;
}

inline bool ModuleLoaded(const std::string &path) {
#if defined(_WIN32)
    // Loaded modules are found by their full path, in canonical form.
    const std::wstring wide = std::filesystem::path(path).wstring();
    wchar_t full[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    return n > 0 && n < MAX_PATH * 4 && GetModuleHandleW(full) != nullptr;
#else
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
#endif
}

// A fresh directory for one test.
inline std::string MakeTempDirectory(const char *prefix) {
#if defined(_WIN32)
    std::random_device random;
    const auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::filesystem::create_directories(dir);
    return dir.string();
#else
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string{};
#endif
}

class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDirectory("tavrin-device-");
        ASSERT_FALSE(root.empty());
#if defined(_WIN32)
        // The settings file lives in the Windows directory (of the test prefix under Wine).
        settingsFile = platform::JoinPath(platform::SettingsDirectory(), "Tavrin.ini");
        std::filesystem::remove(settingsFile);
#else
        settingsFile = root + "/config/Tavrin.ini";
#endif
        logPath = root + "/sim.log";
        setenv("TAVRIN_CONFIG_DIR", (root + "/config").c_str(), 1);
        setenv("TAVRIN_DRIVER_DIR", kDriverDir.c_str(), 1);
        setenv("TAVRIN_SIM_CONFIG", (root + "/sim.cfg").c_str(), 1);
        Configure("[type1]\n[type2]\n[type3]\n");
    }

    void TearDown() override {
        if (h) Tavrin_Terminate(&h);
        for (const std::string &file : AllDriverFiles()) EXPECT_FALSE(ModuleLoaded(file)) << file << " stayed loaded";
        EXPECT_EQ(CountLog("create"), CountLog("destroy")) << "sensors created and destroyed";
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
#if defined(_WIN32)
        std::filesystem::remove(settingsFile, ec);
#endif
        unsetenv("TAVRIN_CONFIG_DIR");
        unsetenv("TAVRIN_DRIVER_DIR");
        unsetenv("TAVRIN_SIM_CONFIG");
    }

    // Writes the simulated scanner configuration (the log line is added).
    void Configure(const std::string &text) {
        std::ofstream(root + "/sim.cfg", std::ios::trunc) << "log = " << logPath << "\n" << text;
    }

    void Init() { ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK); }
    void InitAndOpen(uint16_t id) {
        Init();
        ASSERT_EQ(Tavrin_OpenDevice(h, id), TAVRIN_OK);
        ClearLog();
    }

    // Driver calls logged so far, as "type event args".
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(logPath);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Lines whose event part (after the type) starts with `prefix`.
    int CountLog(const std::string &prefix) const {
        int n = 0;
        for (const std::string &line : Log())
            if (line.size() > 2 && line.compare(2, prefix.size(), prefix) == 0) ++n;
        return n;
    }
    // Event parts (without the type) that start with `prefix`, in order.
    std::vector<std::string> Events(const std::string &prefix) const {
        std::vector<std::string> events;
        for (const std::string &line : Log())
            if (line.size() > 2 && line.compare(2, prefix.size(), prefix) == 0) events.push_back(line.substr(2));
        return events;
    }
    // Keeps the create/destroy balance of the log while dropping the rest.
    void ClearLog() {
        const int balance = CountLog("create") - CountLog("destroy");
        std::ofstream out(logPath, std::ios::trunc);
        for (int i = 0; i < balance; ++i) out << "0 create\n";
    }

    bool SettingsExist() const {
        struct stat st {};
        return stat(settingsFile.c_str(), &st) == 0;
    }
    std::string SettingsText() const {
        std::ifstream in(settingsFile);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
#if defined(_WIN32)
    // Windows rewrites profile files in place: a rewrite shows in the last-write time instead.
    std::uint64_t SettingsInode() const {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExA(settingsFile.c_str(), GetFileExInfoStandard, &data)) return 0;
        return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    }
#else
    ino_t SettingsInode() const {
        struct stat st {};
        return stat(settingsFile.c_str(), &st) == 0 ? st.st_ino : 0;
    }
#endif
    void WriteSettings(const std::string &text) const {
        std::filesystem::create_directories(root + "/config");
        std::ofstream(settingsFile, std::ios::trunc | std::ios::binary) << text;
    }

    TAVRIN_HANDLE h = nullptr;
    std::string root, settingsFile, logPath;
};

// Records what the capture callback saw.
struct FrameLog {
    struct Seen {
        uint32_t status, score;
        uint8_t *image;
        uint8_t firstPixel;
    };
    std::vector<Seen> frames;
    int stopAt = -1;  // frame index at which the callback answers nonzero
};

inline int32_t RecordFrame(CaptureFrame *frame, void *userData) {
    auto *log = static_cast<FrameLog *>(userData);
    log->frames.push_back({frame->Status, frame->Score, frame->Image, frame->Image ? frame->Image[0] : uint8_t{0}});
    return static_cast<int>(log->frames.size()) - 1 == log->stopAt ? 1 : 0;
}

inline CaptureParams MakeParams(int mode, FrameLog *log, uint32_t timeout = 0xFFFFFFFF, uint32_t quality = 0xFFFFFFFF,
                                uint32_t trigger = 0xFFFFFFFF) {
    CaptureParams p{};
    p.Timeout = timeout;
    p.Quality = quality;
    p.RollTrigger = trigger;
    p.Mode = mode;
    p.Callback = &RecordFrame;
    p.UserData = log;
    return p;
}

}  // namespace tavrin::test
