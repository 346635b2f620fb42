#include "platform/DriverModule.h"

#include <windows.h>

#include "platform/win32/ModuleSearch.h"

// Driver modules are looked up in the absolute $TAVRIN_DRIVER_DIR, then in the directory of the
// module that holds the library, then by bare name restricted to the application directory and
// the system directory. The current directory and %PATH% are never searched, so that a module
// planted there cannot be loaded in place of a driver; the dependencies of a driver are looked
// up in its own directory and the same safe places.

namespace tavrin::platform {

namespace {

bool IsRegularFile(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring JoinWide(const std::wstring &directory, const std::wstring &name) {
    if (directory.empty()) return name;
    const wchar_t last = directory.back();
    return (last == L'\\' || last == L'/') ? directory + name : directory + L'\\' + name;
}

// Anchor for finding the module this code is linked into.
void OwnAnchor() {}

}  // namespace

std::wstring Widen(const std::string &utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring &wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n <= 0) return {};
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

bool IsAbsoluteWindowsPath(const std::wstring &path) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && separator(path[2]))
        return true;
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

std::wstring AbsoluteDriverDirectory() {
    const DWORD size = GetEnvironmentVariableW(L"TAVRIN_DRIVER_DIR", nullptr, 0);
    if (size <= 1) return {};  // unset or empty
    std::wstring dir(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"TAVRIN_DRIVER_DIR", dir.data(), size);
    if (n == 0 || n >= size) return {};  // changed in between: treated as unset
    dir.resize(n);
    // A relative directory would resolve against the current directory: ignored.
    return IsAbsoluteWindowsPath(dir) ? dir : std::wstring{};
}

std::wstring OwnModuleDirectory() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&OwnAnchor), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    path.resize(slash);
    return IsAbsoluteWindowsPath(path + L'\\') ? path : std::wstring{};
}

std::wstring FindDriverFileW(const std::string &fileName) {
    const std::wstring name = Widen(PlatformModuleName(fileName));
    if (name.empty()) return {};
    for (const std::wstring &dir : {AbsoluteDriverDirectory(), OwnModuleDirectory()}) {
        if (dir.empty()) continue;
        const std::wstring path = JoinWide(dir, name);
        if (IsRegularFile(path)) return path;
    }
    return {};
}

std::string PlatformModuleName(const std::string &fileName) {
    // Never a path: only the last component counts.
    std::string base = fileName;
    const auto slash = base.find_last_of("/\\:");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    if (base.empty()) return {};
    std::string ext = base.size() > 4 ? base.substr(base.size() - 4) : std::string{};
    for (char &c : ext) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
    return ext == ".dll" ? base : base + ".dll";
}

ModuleHandle LoadDriverModule(const std::string &fileName) {
    // No message boxes for a missing or broken module: the caller sees a null handle.
    DWORD previousMode = 0;
    const BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE module = nullptr;
    const std::wstring path = FindDriverFileW(fileName);
    if (!path.empty()) {
        // The first copy found is the one used: a broken copy fails rather than falling
        // through to another one.
        module = LoadLibraryExW(path.c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                    LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else if (const std::wstring name = Widen(PlatformModuleName(fileName)); !name.empty()) {
        module = LoadLibraryExW(name.c_str(), nullptr,
                                LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (modeSet) SetThreadErrorMode(previousMode, nullptr);
    return module;
}

void *FindModuleSymbol(ModuleHandle module, const char *name) {
    if (!module || !name) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void UnloadDriverModule(ModuleHandle module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace tavrin::platform
