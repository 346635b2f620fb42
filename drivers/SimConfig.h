// Configuration of the simulated scanners (format in README.md).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct ScriptedResult {
    std::uint32_t code = 0;
    std::uint32_t fromCall = 1;  // first call (1-based, per sensor object) that gets the code
};

struct TypeConfig {
    bool present = false;                    // the type has a section (or defaults are in use)
    std::vector<int> instances;              // instance numbers that open
    std::uint32_t flatWidth = 0, flatHeight = 0;
    std::uint32_t rollWidth = 0, rollHeight = 0;
    std::uint32_t primary = 50, secondary = 50, auxiliary = 0;
    std::uint32_t modelClass = 3;
    bool fingerOn = false;
    std::uint32_t status = 0;                // status word of every frame report
    std::map<int, std::uint8_t> registers;
    std::map<int, ScriptedResult> results;   // by slot
    std::map<std::uint32_t, std::uint32_t> controls;  // answer by control code
    std::vector<std::uint32_t> scores;       // frame scores; the last one repeats
    std::uint32_t frameMs = 100;             // virtual time per frame, against the timeout
    std::uint32_t rollFrames = 5;            // frames a roll lasts after its trigger
    bool stamp = false;                      // first pixel of a frame = frame number
    int fingers = 1;                         // flat frames: fingers side by side
};

struct Config {
    std::string logFile;
    std::string framesDir;
    std::uint32_t delayMs = 0;
    TypeConfig types[4];  // index 1..3
};

// Reads $TAVRIN_SIM_CONFIG (defaults for every type when unset). False with a message
// ("file:line: what") when the file cannot be read or is malformed.
bool LoadConfig(Config &config, std::string &error);

// Parses configuration text; name is used in messages.
bool ParseConfig(const std::string &text, const std::string &name, Config &config, std::string &error);

// Configuration used when no file is given: instance 0 of every type.
void DefaultConfig(Config &config);

}  // namespace sim
