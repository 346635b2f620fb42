/*
 * Decides whether a scanner can take rolled captures, testing the version of the type 1 driver
 * file first and asking the sensor for its model class only if that passes.
 */
#include "device/RollCheck.h"

#include <tuple>

#include "device/DeviceTable.h"

namespace tavrin {

bool RollCheckFileVersion(const platform::ModuleFileVersion &version) {
    if (version.signature != TAVRIN_VERSION_SIGNATURE || !version.hasTranslation) return false;
    return std::make_tuple(version.major, version.minor, version.build, version.revision) >
           std::make_tuple(std::uint16_t{1}, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{4});
}

bool RollCheck(ISensor *sensor) {
    platform::ModuleFileVersion version;
    const std::string path = platform::SystemDriverPath(FindDeviceType(1)->driverModule);
    if (!platform::ReadModuleFileVersion(path, version) || !RollCheckFileVersion(version)) return false;
    if (!sensor) return false;
    const std::uint32_t modelClass = sensor->ModelClass();
    return modelClass == 3 || modelClass == 5 || modelClass == 7;
}

}  // namespace tavrin
