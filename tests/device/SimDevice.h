// Test fixture for the device suite: the simulated driver modules of the build, a temporary
// settings directory and a simulated scanner configuration written per test. Every test ends
// by checking that no driver module stayed loaded and that every created sensor was destroyed.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavrin.h"

#ifndef TAVRIN_SIM_DRIVER_DIR
#error "TAVRIN_SIM_DRIVER_DIR must name the directory of the simulated driver modules"
#endif

namespace tavrin::test {

inline const std::string kDriverDir = TAVRIN_SIM_DRIVER_DIR;

// All module files the build made, main and variants.
inline std::vector<std::string> AllDriverFiles() {
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(kDriverDir))
        if (e.path().extension() == ".so") files.push_back(e.path().string());
    return files;
}

inline bool ModuleLoaded(const std::string &path) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

class SimDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrin-device-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        settingsFile = root + "/config/Tavrin.ini";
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
    ino_t SettingsInode() const {
        struct stat st {};
        return stat(settingsFile.c_str(), &st) == 0 ? st.st_ino : 0;
    }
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
