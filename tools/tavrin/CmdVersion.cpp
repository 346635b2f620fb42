/*
 * Prints the release, library and matcher versions on one line; the library version needs an
 * initialised handle, which is terminated before the query's result is checked, so that a failed
 * query releases it too.
 */
#include <cstdio>

#include "Command.h"
#include "tavrin.h"

namespace tavrin::cli {
namespace {

int RunVersion(const Args &args) {
    if (!args.empty()) return Usage("version");
    TAVRIN_HANDLE h = nullptr;
    if (Tavrin_Init(&h) != TAVRIN_OK) return kExitFailure;
    VersionInfo v{};
    const uint32_t rc = Tavrin_GetVersion(h, &v);
    Tavrin_Terminate(&h);
    if (rc != TAVRIN_OK) return kExitFailure;
    // The release (package) version, then the versions the C interface reports.
    std::printf("tavrin %s (library %u.%u, matcher version %d)\n", TAVRIN_PROJECT_VERSION, v.Major, v.Minor,
                FCD_GetMatVersion());
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("version", "version", "print the release, library and matcher versions", RunVersion);
}  // namespace tavrin::cli
