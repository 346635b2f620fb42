/*
 * Holds one row of names per scanner type and finds a row by type number.
 */
#include "device/DeviceTable.h"

namespace tavrin {

namespace {
// Rows are indexed by type - 1, so type 3 reads index 2; keep them in type order.
constexpr DeviceTypeInfo kDeviceTypes[] = {
    {1, "Orla-A", "Tavrin Sentry One", "Tavrin Sentry One Lite", "rdrva.dll", "rdrva.sys"},
    {2, "Orla-B", "Tavrin Sentry Two", "Tavrin Sentry Two", "rdrvb.dll", "rdrvb.sys"},
    {3, "Orla-BP", "Tavrin Sentry Two Plus", "Tavrin Sentry Two Plus", "rdrvc.dll", "rdrvc.sys"},
};
}  // namespace

const DeviceTypeInfo *FindDeviceType(std::uint8_t type) {
    return IsDeviceType(type) ? &kDeviceTypes[type - 1] : nullptr;
}

}  // namespace tavrin
