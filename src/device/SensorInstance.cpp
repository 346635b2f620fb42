/*
 * Owns a loaded driver module together with the sensor created from it. Create fills the three
 * members only after every step has succeeded, moves hand them over and leave the source empty,
 * and Release gives them up in a fixed order.
 */
#include "device/SensorInstance.h"

#include <utility>

#include "device/DeviceTable.h"

namespace tavrin {

// The source is nulled so that its destructor does not destroy the sensor a second time.
SensorInstance::SensorInstance(SensorInstance &&other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      sensor_(std::exchange(other.sensor_, nullptr)),
      destroy_(std::exchange(other.destroy_, nullptr)) {}

SensorInstance &SensorInstance::operator=(SensorInstance &&other) noexcept {
    if (this != &other) {
        Release();
        module_ = std::exchange(other.module_, nullptr);
        sensor_ = std::exchange(other.sensor_, nullptr);
        destroy_ = std::exchange(other.destroy_, nullptr);
    }
    return *this;
}

bool SensorInstance::Create(std::uint8_t deviceType) {
    Release();
    const DeviceTypeInfo *info = FindDeviceType(deviceType);
    if (!info) return false;
    platform::ModuleHandle module = platform::LoadDriverModule(info->driverModule);
    if (!module) return false;
    auto create = reinterpret_cast<TavrinCreateSensorFn>(platform::FindModuleSymbol(module, "CreateISensor"));
    auto destroy = reinterpret_cast<TavrinDestroySensorFn>(platform::FindModuleSymbol(module, "DestroyISensor"));
    // Without DestroyISensor a created sensor could never be released: such a module is refused.
    ISensor *sensor = nullptr;
    std::uint64_t scratch = 0;
    // A create call that reports success but delivers no sensor counts as a failure too.
    if (!create || !destroy || create(&scratch, &sensor) != 0 || !sensor) {
        platform::UnloadDriverModule(module);
        return false;
    }
    module_ = module;
    sensor_ = sensor;
    destroy_ = destroy;
    return true;
}

void SensorInstance::Release() {
    // The destroy function lives in the module's own code, so it has to run before the module is
    // unloaded.
    if (sensor_ && destroy_) destroy_(sensor_);
    sensor_ = nullptr;
    destroy_ = nullptr;
    platform::UnloadDriverModule(module_);
    module_ = nullptr;
}

}  // namespace tavrin
