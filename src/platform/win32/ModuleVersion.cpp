#include "platform/ModuleVersion.h"

#include <windows.h>

#include <new>
#include <vector>

#include "platform/DriverModule.h"
#include "platform/win32/ModuleSearch.h"

// Windows driver modules carry their file version in a version resource, read with the
// version functions (which map the file as data and never run it).

namespace tavrin::platform {

std::string SystemDriverPath(const std::string &fileName) {
    // The copy the loader would take from an absolute $TAVRIN_DRIVER_DIR or from the library's
    // own directory, as on POSIX; otherwise the copy in the system directory.
    if (std::wstring found = FindDriverFileW(fileName); !found.empty()) return Narrow(found);
    const std::string name = PlatformModuleName(fileName);
    if (name.empty()) return {};
    const UINT size = GetSystemDirectoryW(nullptr, 0);
    if (size == 0) return {};
    std::wstring dir(size, L'\0');
    const UINT n = GetSystemDirectoryW(dir.data(), size);
    if (n == 0 || n >= size) return {};
    dir.resize(n);
    if (dir.back() != L'\\') dir += L'\\';
    return Narrow(dir) + name;
}

bool ReadModuleFileVersion(const std::string &path, ModuleFileVersion &version) {
    version = ModuleFileVersion{};
    if (path.empty()) return false;
    const std::wstring wide = Widen(path);
    if (wide.empty()) return false;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) return false;  // missing, unreadable, not a module or no version resource
    std::vector<unsigned char> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return false;

    void *value = nullptr;
    UINT length = 0;
    wchar_t root[] = L"\\";
    if (!VerQueryValueW(block.data(), root, &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    ModuleFileVersion found;
    found.signature = fixed->dwSignature;
    found.major = HIWORD(fixed->dwFileVersionMS);
    found.minor = LOWORD(fixed->dwFileVersionMS);
    found.build = HIWORD(fixed->dwFileVersionLS);
    found.revision = LOWORD(fixed->dwFileVersionLS);

    value = nullptr;
    length = 0;
    wchar_t translation[] = L"\\VarFileInfo\\Translation";
    found.hasTranslation = VerQueryValueW(block.data(), translation, &value, &length) && value && length >= 4;
    version = found;
    return true;
}

}  // namespace tavrin::platform
