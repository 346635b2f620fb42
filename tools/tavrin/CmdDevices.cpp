#include <cstdio>

#include "Command.h"
#include "tavrin.h"

namespace tavrin::cli {
namespace {

int RunDevices(const Args &args) {
    if (!args.empty()) return Usage("devices");
    TAVRIN_HANDLE h = nullptr;
    if (Tavrin_Init(&h) != TAVRIN_OK) return kExitFailure;
    uint32_t count = 0;
    uint16_t *ids = nullptr;
    DeviceListEntry *entries = nullptr;
    const uint32_t rc = Tavrin_EnumerateDevice(h, &count, &ids, &entries);
    if (rc != TAVRIN_OK) {
        std::fprintf(stderr, "tavrin: enumeration failed with result %u\n", rc);
        Tavrin_Terminate(&h);
        return kExitFailure;
    }
    if (count == 0) {
        std::fprintf(stderr, "no scanners found (driver modules are looked up in $TAVRIN_DRIVER_DIR, beside the "
                             "library, then on the system library path)\n");
        Tavrin_Terminate(&h);
        return kExitFailure;
    }
    std::printf("%-8s %-8s %-24s %-10s %-4s %7s %9s %9s\n", "ID", "model", "description", "driver", "roll", "primary",
                "secondary", "auxiliary");
    for (uint32_t i = 0; i < count; ++i) {
        const DeviceListEntry &e = entries[i];
        std::printf("0x%04X   %-8s %-24s %-10s %-4s %7u %9u %9u\n", ids[i], e.Model, e.Description, e.DriverModule,
                    e.RollCapable ? "yes" : "no", e.PrimaryLevel, e.SecondaryLevel, e.AuxiliarySetting);
    }
    Tavrin_Terminate(&h);  // the lists belong to the context
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("devices", "devices", "list the fingerprint scanners found", RunDevices);
}  // namespace tavrin::cli
