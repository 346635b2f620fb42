// The module context behind every Tavrin_* handle.
#pragma once

#include <cstdint>
#include <string>

#include "device/DeviceState.h"
#include "tavrin.h"

namespace tavrin {

constexpr int kSecurityLevels = 9;

// Score thresholds by security level 1..9 followed directly by the last comparison's score
// and pair count: the block the typed comparison reads and writes.
struct ThresholdBlock {
    std::int32_t securityThresholds[kSecurityLevels];
    std::int32_t lastScore;
    std::int32_t lastPairCount;
};

extern const std::int32_t kDefaultSecurityThresholds[kSecurityLevels];

struct ScanContext {
    InitInfo settings{};
    std::string settingsFile;  // settings directory joined with "Tavrin.ini"
    DeviceState device;
    EnumerationResults enumeration;
    ThresholdBlock thresholds{};
};

// Context of a handle (the handle is the context's address); null for a null handle.
inline ScanContext *ContextFromHandle(TAVRIN_HANDLE handle) { return static_cast<ScanContext *>(handle); }

// Initialises a fresh context: defaults, thresholds, settings-file path, empty device state.
void InitialiseContext(ScanContext &context);
// Releases everything the context owns except its own memory.
void ReleaseContext(ScanContext &context);

constexpr const char *kSettingsBaseName = "Tavrin";
constexpr const char *kSettingsExtension = ".ini";

}  // namespace tavrin
