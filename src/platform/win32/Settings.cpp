#include <windows.h>

#include "platform/Platform.h"
#include "platform/win32/ModuleSearch.h"

// The profile functions read and rewrite the settings file whole, with no limit and no regard
// for a file they could not read. So before either is called the file itself is checked: a
// settings file named by a relative path (which the profile functions would look for in the
// Windows directory or beyond) is neither read nor written; one that exists but cannot be
// opened for reading, is not a disk file or is larger than kMaxSettingsFile reads as empty and
// is never written; a read-only one is never written either.

namespace tavrin::platform {

namespace {

enum class FileState { kMissing, kReadable, kReadOnly, kUnreadable };

bool IsAbsolute(const std::string &file) {
    // Only the first characters decide (drive letter and separators, or a UNC prefix).
    std::wstring head;
    for (std::size_t i = 0; i < file.size() && i < 3; ++i) head += static_cast<wchar_t>(static_cast<unsigned char>(file[i]));
    return IsAbsoluteWindowsPath(head);
}

FileState CheckSettingsFile(const std::string &file) {
    if (!IsAbsolute(file)) return FileState::kUnreadable;
    const HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileState::kMissing
                                                                               : FileState::kUnreadable;
    }
    FileState state = FileState::kReadable;
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > kMaxSettingsFile || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        state = FileState::kUnreadable;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        state = FileState::kReadOnly;
    }
    CloseHandle(h);
    return state;
}

}  // namespace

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
    const FileState state = CheckSettingsFile(file);
    if (state != FileState::kReadable && state != FileState::kReadOnly) return defaultValue;
    return static_cast<int>(GetPrivateProfileIntA(section.c_str(), key.c_str(), defaultValue, file.c_str()));
}

bool WriteSettingsString(const std::string &file, const std::string &section, const std::string &key,
                        const std::string &value) {
    const FileState state = CheckSettingsFile(file);
    if (state == FileState::kUnreadable || state == FileState::kReadOnly) return false;
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

}  // namespace tavrin::platform
