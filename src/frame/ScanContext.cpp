/*
 * Puts a context into its starting state and later releases its device and enumeration parts.
 * Initialisation overwrites both without calling their release functions, so a context already in
 * use must go through ReleaseContext first.
 */
#include "frame/ScanContext.h"

#include "platform/Platform.h"

namespace tavrin {

// Entry i belongs to level i + 1: level 1 has 466, level 9 has 3109.
const std::int32_t kDefaultSecurityThresholds[kSecurityLevels] = {466, 685, 934, 1215, 1467, 1836, 2043, 2626, 3109};

void InitialiseContext(ScanContext &context) {
    context.device = DeviceState{};
    for (int i = 0; i < kSecurityLevels; ++i) context.thresholds.securityThresholds[i] = kDefaultSecurityThresholds[i];
    context.thresholds.lastScore = 0;
    context.thresholds.lastPairCount = 0;
    context.settings = InitInfo{0, 10000, 40, 30, 0, 20};
    context.settingsFile =
        platform::JoinPath(platform::SettingsDirectory(), std::string(kSettingsBaseName) + kSettingsExtension);
    context.enumeration = EnumerationResults{};
}

void ReleaseContext(ScanContext &context) {
    ReleaseEnumeration(context.enumeration);
    ReleaseDeviceState(context.device);
}

}  // namespace tavrin
