#include <cstdio>
#include <string>

#include "Command.h"
#include "device/SensorInstance.h"
#include "tavrin.h"

namespace tavrin::cli {
namespace {

// The reader's own name, as told by drivers that sit on another device layer (the libfprint
// module answers its product name and driver); "-" for drivers that do not tell. Asked through
// a sensor of its own, so that listing opens nothing in the context and writes no settings.
std::string ReaderName(const DeviceListEntry &entry) {
    SensorInstance instance;
    if (!instance.Create(static_cast<std::uint8_t>(entry.Type))) return "-";
    ISensor *sensor = instance.sensor();
    if (sensor->Open(static_cast<std::uint8_t>(entry.Index), 0) != 0) return "-";
    char name[256]{}, driver[128]{};
    std::uint32_t returned = 0;
    if (sensor->Control(TAVRIN_CONTROL_READER_NAME, nullptr, 0, name, sizeof name - 1, &returned) != 0) return "-";
    std::string text = name;
    if (sensor->Control(TAVRIN_CONTROL_READER_DRIVER, nullptr, 0, driver, sizeof driver - 1, &returned) == 0)
        text += std::string(" (") + driver + ")";
    return text;
}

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
    std::printf("%-8s %-8s %-24s %-10s %-4s %7s %9s %9s  %s\n", "ID", "model", "description", "driver", "roll",
                "primary", "secondary", "auxiliary", "reader");
    for (uint32_t i = 0; i < count; ++i) {
        const DeviceListEntry &e = entries[i];
        std::printf("0x%04X   %-8s %-24s %-10s %-4s %7u %9u %9u  %s\n", ids[i], e.Model, e.Description, e.DriverModule,
                    e.RollCapable ? "yes" : "no", e.PrimaryLevel, e.SecondaryLevel, e.AuxiliarySetting,
                    ReaderName(e).c_str());
    }
    Tavrin_Terminate(&h);  // the lists belong to the context
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("devices", "devices", "list the fingerprint scanners found", RunDevices);
}  // namespace tavrin::cli
