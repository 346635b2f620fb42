#include <windows.h>

#include "platform/Platform.h"

namespace tavrin::platform {

std::string SettingsDirectory() {
    char buffer[MAX_PATH + 1] = {};
    const UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return {};
    return std::string(buffer, n);
}

std::string JoinPath(const std::string &directory, const std::string &name) {
    if (directory.empty()) return name;
    const char last = directory.back();
    if (last == '\\' || last == '/') return directory + name;
    return directory + "\\" + name;
}

int ReadSettingsInt(const std::string &file, const std::string &section, const std::string &key, int defaultValue) {
    return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

bool WriteSettingsString(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

}  // namespace tavrin::platform
