// The settings reader: INI text through the text-level functions and through the file-level
// reader, with arbitrary bytes, section and key names as the library uses them.
// - ReadSettingsInt on a file equals FindIniValue + ParseProfileInt on its text;
// - after SetIniValue the key reads back as the value set, and other sections and keys
//   read as before;
// - ParseProfileInt reads back every decimal and hex number it could have been given.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzCommon.h"
#include "platform/IniFile.h"
#include "platform/Platform.h"

using namespace tavrin::platform;

namespace {

const std::string &SettingsFile() {
    static const std::string path = [] {
        char dir[] = "/tmp/tavrin-fuzz-settings-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/Tavrin.ini";
    }();
    return path;
}

int Expected(const std::string &text, const std::string &section, const std::string &key, int fallback) {
    std::string value;
    if (!FindIniValue(text, section, key, value) || value.empty()) return fallback;
    return ParseProfileInt(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string section = "Device", key = "LastOpenedDeviceID";

    if (FILE *f = std::fopen(SettingsFile().c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        const int fromFile = ReadSettingsInt(SettingsFile(), section, key, -12345);
        FUZZ_CHECK(fromFile == Expected(text, section, key, -12345), fromFile);
    }

    // The number a value starts with, in both notations.
    const int n = Expected(text, section, key, 0);
    FUZZ_CHECK(ParseProfileInt(std::to_string(n)) == n, n);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(n));
    FUZZ_CHECK(ParseProfileInt(hex) == n, n);

    // Setting the key: it reads back, a neighbour key and another section keep their values.
    const std::string other = "OtherKey", otherSection = "Other";
    std::string before, after, beforeSection, afterSection;
    const bool hadOther = FindIniValue(text, section, other, before);
    const bool hadSection = FindIniValue(text, otherSection, key, beforeSection);
    const std::string updated = SetIniValue(text, section, key, "258");
    std::string value;
    FUZZ_CHECK(FindIniValue(updated, section, key, value));
    FUZZ_CHECK(value == "258");
    FUZZ_CHECK(FindIniValue(updated, section, other, after) == hadOther);
    if (hadOther) FUZZ_CHECK(after == before);
    FUZZ_CHECK(FindIniValue(updated, otherSection, key, afterSection) == hadSection);
    if (hadSection) FUZZ_CHECK(afterSection == beforeSection);
    return 0;
}
