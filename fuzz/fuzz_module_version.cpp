// The version record reader of driver modules on arbitrary files: it reads the file, never
// loads it, and gives false or a version, never a crash or a read past the file (which the
// sanitizers watch: the parser works on the file's bytes in a block of their size).
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FuzzCommon.h"
#include "platform/ModuleVersion.h"

namespace {

const std::string &ModuleFile() {
    static const std::string path = [] {
        char dir[] = "/tmp/tavrin-fuzz-module-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        return std::string(dir) + "/librdrva.so";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FILE *f = std::fopen(ModuleFile().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    tavrin::platform::ModuleFileVersion version;
    if (tavrin::platform::ReadModuleFileVersion(ModuleFile(), version)) {
        // Only from an ELF file with a whole file header.
        FUZZ_CHECK(size >= 52 && std::memcmp(data, "\x7f" "ELF", 4) == 0, static_cast<long long>(size));
    }
    return 0;
}
