// Exported template utilities and version queries.
#include "tavrin.h"
#include "template/FeatureTemplate.h"

using namespace tavrin;

namespace {
constexpr int32_t kMatcherVersion = 292;
int32_t MatcherVersion() { return kMatcherVersion; }
}  // namespace

extern "C" {

TAVRIN_API int32_t FCD_GetMatVersion(void) { return MatcherVersion(); }
TAVRIN_API int32_t FPD_GetExtVersion(void) { return MatcherVersion(); }

TAVRIN_API int32_t FCD_GetMinVersion(const uint8_t *featureTemplate) {
    if (!featureTemplate) return 0;
    return (featureTemplate[kOffFlags] << 8) + featureTemplate[kOffSpare21];
}

}  // extern "C"
