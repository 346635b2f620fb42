// One driver module with one ISensor created from it.
#pragma once

#include <cstdint>

#include "platform/DriverModule.h"
#include "tavrin_sensor.h"

namespace tavrin {

class SensorInstance {
public:
    SensorInstance() = default;
    SensorInstance(SensorInstance &&other) noexcept;
    SensorInstance &operator=(SensorInstance &&other) noexcept;
    SensorInstance(const SensorInstance &) = delete;
    SensorInstance &operator=(const SensorInstance &) = delete;
    ~SensorInstance() { Release(); }

    // Loads the driver module of a device type (1, 2, 3), finds CreateISensor and
    // DestroyISensor and creates the sensor. False, with nothing loaded, on any failure.
    bool Create(std::uint8_t deviceType);

    // DestroyISensor, then unload the module; nothing when empty.
    void Release();

    ISensor *sensor() const { return sensor_; }
    platform::ModuleHandle module() const { return module_; }

private:
    platform::ModuleHandle module_ = nullptr;
    ISensor *sensor_ = nullptr;
    TavrinDestroySensorFn destroy_ = nullptr;
};

}  // namespace tavrin
