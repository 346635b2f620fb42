/*
 * Turns the text of a settings file into a Config holding one TypeConfig for each of the scanner
 * types 1 to 3. LoadConfig picks the source: built-in defaults when the environment variable names
 * no file, otherwise the file's text, which ParseConfig reads line by line. ParseConfig tracks the
 * current section and hands type keys to SetTypeKey, which checks each value with the small
 * parsers before it accepts the key. The first bad line ends the parse with false and may leave
 * the Config partly filled, so its contents count only after true.
 */
#include "SimConfig.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// Carriage return counts as a blank, so lines with CRLF ends parse like the others. Text made only
// of blanks gives an empty string.
std::string Trim(const std::string &s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Base 0 makes strtoull read decimal, 0x hex and leading-zero octal, so 010 means 8. Signs are
// refused first because strtoull would take -1 and wrap it to a huge number. Empty text has to be
// refused too, or it would pass as 0. The output is written only on success.
bool ParseU32(const std::string &text, std::uint32_t &value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Splits at the first x, so 800x750 gives 800 and 750. The height may be hex (800x0x2EE is also
// 750), but the width may not, since its own x would be taken as the separator.
bool ParseSize(const std::string &text, std::uint32_t &width, std::uint32_t &height) {
    const auto x = text.find('x');
    return x != std::string::npos && ParseU32(Trim(text.substr(0, x)), width) &&
           ParseU32(Trim(text.substr(x + 1)), height);
}

// Empty text is a valid, empty list. SetTypeKey accepts that for instances, so that none opens,
// but not for scores, because SimSensor::Capture reads the last entry.
bool ParseList(const std::string &text, std::vector<std::uint32_t> &values) {
    std::istringstream in(text);
    std::string word;
    values.clear();
    while (in >> word) {
        std::uint32_t v;
        if (!ParseU32(word, v)) return false;
        values.push_back(v);
    }
    return true;
}

void TypeDefaults(TypeConfig &t, int type) {
    t = TypeConfig{};
    if (type == 1) {
        t.flatWidth = t.rollWidth = 400;
        t.flatHeight = t.rollHeight = 400;
    } else {
        t.flatWidth = 800;
        t.flatHeight = 750;
        t.rollWidth = t.rollHeight = 640;
        t.fingers = 2;
    }
    t.scores = {10, 25, 40, 55, 68, 78, 84, 86, 85, 83, 80};
}

// One key of a type section (or of the top, applying to every type).
bool SetTypeKey(TypeConfig &t, const std::string &key, const std::string &value, std::string &what) {
    std::uint32_t v = 0;
    if (key == "instances") {
        std::vector<std::uint32_t> list;
        // The comma expression stores the message and yields false, so one return does both; the
        // checks below use the same form.
        if (!ParseList(value, list)) return what = "bad instance list", false;
        t.instances.assign(list.begin(), list.end());
        return true;
    }
    if (key == "flat_size") return ParseSize(value, t.flatWidth, t.flatHeight) || (what = "bad size, want WxH", false);
    if (key == "roll_size") return ParseSize(value, t.rollWidth, t.rollHeight) || (what = "bad size, want WxH", false);
    if (key == "scores") return (ParseList(value, t.scores) && !t.scores.empty()) || (what = "bad score list", false);
    if (key.rfind("register.", 0) == 0) {
        std::uint32_t reg;
        if (!ParseU32(key.substr(9), reg) || reg > 255 || !ParseU32(value, v) || v > 255)
            return what = "bad register", false;
        t.registers[static_cast<int>(reg)] = static_cast<std::uint8_t>(v);
        return true;
    }
    if (key.rfind("result.", 0) == 0) {
        std::string rest = key.substr(7);
        // For result.21.from = 3, rest is "21.from"; cutting the last five characters leaves slot
        // 21, whose fromCall becomes 3. The code has its own key and lands in the same entry, so
        // the two lines may come in either order.
        const bool from = rest.size() > 5 && rest.compare(rest.size() - 5, 5, ".from") == 0;
        if (from) rest.resize(rest.size() - 5);
        std::uint32_t slot;
        if (!ParseU32(rest, slot) || slot > 28 || !ParseU32(value, v)) return what = "bad scripted result", false;
        if (from) t.results[static_cast<int>(slot)].fromCall = v;
        else t.results[static_cast<int>(slot)].code = v;
        return true;
    }
    if (key.rfind("control.", 0) == 0) {
        std::uint32_t code;
        if (!ParseU32(key.substr(8), code) || !ParseU32(value, v)) return what = "bad control answer", false;
        t.controls[code] = v;
        return true;
    }
    // The table points into t and is rebuilt on each call, so another plain number key needs only
    // another row.
    struct Field {
        const char *name;
        std::uint32_t *target;
    } fields[] = {{"primary", &t.primary},       {"secondary", &t.secondary}, {"auxiliary", &t.auxiliary},
                  {"model_class", &t.modelClass}, {"status", &t.status},      {"frame_ms", &t.frameMs},
                  {"roll_frames", &t.rollFrames}};
    for (const Field &f : fields) {
        if (key == f.name) return ParseU32(value, *f.target) || (what = "bad number", false);
    }
    if (key == "finger_on" || key == "stamp") {
        if (!ParseU32(value, v) || v > 1) return what = "want 0 or 1", false;
        (key == "stamp" ? t.stamp : t.fingerOn) = v == 1;
        return true;
    }
    if (key == "fingers") {
        if (!ParseU32(value, v) || v < 1 || v > 2) return what = "want 1 or 2", false;
        t.fingers = static_cast<int>(v);
        return true;
    }
    what = "unknown key '" + key + "'";
    return false;
}

}  // namespace

void DefaultConfig(Config &config) {
    config = Config{};
    for (int type = 1; type <= 3; ++type) {
        TypeDefaults(config.types[type], type);
        config.types[type].present = true;
        config.types[type].instances = {0};
    }
}

bool ParseConfig(const std::string &text, const std::string &name, Config &config, std::string &error) {
    config = Config{};
    // The defaults leave present false and instances empty, so a type whose section never appears
    // opens no instance.
    for (int type = 1; type <= 3; ++type) TypeDefaults(config.types[type], type);
    // Lines before the first section apply to every type; they are collected and replayed
    // into each section first, so a section may override them.
    std::vector<std::pair<std::string, std::string>> common;
    int section = 0;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string &what) {
        error = name + ":" + std::to_string(lineNo) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // The cut happens before the line is split, so a value cannot contain a # character.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line == "[type1]" || line == "[type2]" || line == "[type3]") {
                section = line[5] - '0';
                if (config.types[section].present) return fail("section " + line + " given twice");
                config.types[section].present = true;
                config.types[section].instances = {0};  // unless the section lists others
                std::string what;
                // Replayed after the default instance is set, so a common instances line can
                // replace it, and before the section's own lines, which then win.
                for (const auto &[k, v] : common)
                    if (!SetTypeKey(config.types[section], k, v, what)) return fail(what);
                continue;
            }
            return fail("unknown section " + line + " (want [type1], [type2] or [type3])");
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) return fail("expected key = value");
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // Section never returns to 0, so log, frames and delay_ms are known only above the first
        // section; further down they reach SetTypeKey and fail as unknown keys.
        if (section == 0) {
            std::uint32_t v = 0;
            if (key == "log") config.logFile = value;
            else if (key == "frames") config.framesDir = value;
            else if (key == "delay_ms") {
                if (!ParseU32(value, v)) return fail("bad number");
                config.delayMs = v;
            } else {
                TypeConfig probe;  // validated now, applied to each section later
                std::string what;
                // Checking on a throwaway TypeConfig reports a bad common value at its own line,
                // and even when no section follows to replay it.
                if (!SetTypeKey(probe, key, value, what)) return fail(what);
                common.emplace_back(key, value);
            }
            continue;
        }
        std::string what;
        if (!SetTypeKey(config.types[section], key, value, what)) return fail(what);
    }
    return true;
}

bool LoadConfig(Config &config, std::string &error) {
    const char *path = std::getenv("TAVRIN_SIM_CONFIG");
    // A variable set to an empty string counts as unset. An empty file is different: it parses
    // well but has no sections, so no type opens an instance.
    if (!path || !*path) {
        DefaultConfig(config);
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string(path) + ": cannot read the simulated scanner configuration";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseConfig(text.str(), path, config, error);
}

}  // namespace sim
