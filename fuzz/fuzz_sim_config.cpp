// The configuration parser of the simulated scanner drivers on arbitrary text: a refusal
// always names the file and a line of the text ("fuzz.ini:LINE: what").
#include <algorithm>
#include <cstdlib>
#include <string>

#include "FuzzCommon.h"
#include "SimConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    sim::Config config;
    std::string error;
    const bool ok = sim::ParseConfig(text, "fuzz.ini", config, error);
    if (ok) return 0;
    const std::string prefix = "fuzz.ini:";
    FUZZ_CHECK(error.rfind(prefix, 0) == 0);
    const long line = std::strtol(error.c_str() + prefix.size(), nullptr, 10);
    const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n')) + 1;
    FUZZ_CHECK(line >= 1 && line <= lines, line, lines);
    return 0;
}
