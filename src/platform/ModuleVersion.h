// The file version a driver module carries, read from the file without loading it.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::platform {

struct ModuleFileVersion {
    std::uint32_t signature = 0;      // of the fixed file information; 0xFEEF04BD when valid
    bool hasTranslation = false;      // the resource lists at least one language/code page
    std::uint16_t major = 0, minor = 0, build = 0, revision = 0;
};

// Path of the copy of a driver module whose version the library checks: on Windows the file in
// the system directory; on POSIX the file the module search would find first (the absolute
// $TAVRIN_DRIVER_DIR, the library's own directory, then the usual library directories).
// Empty when there is none.
std::string SystemDriverPath(const std::string &fileName);

// Reads the version record of a module file. False when the file cannot be read or carries no
// version record at all; a file that is truncated or not a module at all gives false, never a
// crash.
bool ReadModuleFileVersion(const std::string &path, ModuleFileVersion &version);

}  // namespace tavrin::platform
