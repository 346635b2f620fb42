// The three scanner types: driver modules and the texts of the device list.
#pragma once

#include <cstdint>

namespace tavrin {

struct DeviceTypeInfo {
    std::uint8_t type;
    const char *model;
    const char *description;      // type 1: when the roll check passes
    const char *liteDescription;  // type 1: when it fails; else the same as description
    const char *driverModule;
    const char *systemDriver;
};

// The entry of a device type 1, 2 or 3; null for any other type.
const DeviceTypeInfo *FindDeviceType(std::uint8_t type);

constexpr bool IsDeviceType(std::uint8_t type) { return type >= 1 && type <= 3; }
// Types 2 and 3 are the extended devices (slot 11 around captures, pre-capture check).
constexpr bool IsExtendedType(std::uint8_t type) { return type == 2 || type == 3; }

}  // namespace tavrin
