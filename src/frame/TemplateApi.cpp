// Exported template utilities and version queries.
#include "tavrin.h"
#include "template/FeatureTemplate.h"
#include "template/TemplateUtilities.h"

using namespace tavrin;

namespace {
constexpr int32_t kMatcherVersion = 292;
// Both version exports below return this one number, so they cannot differ.
int32_t MatcherVersion() { return kMatcherVersion; }
}  // namespace

extern "C" {

TAVRIN_API int32_t FCD_GetMatVersion(void) { return MatcherVersion(); }
TAVRIN_API int32_t FPD_GetExtVersion(void) { return MatcherVersion(); }

TAVRIN_API int32_t FCD_GetMinVersion(const uint8_t *featureTemplate) {
    if (!featureTemplate) return 0;
    // Two template bytes form one number, the flags byte as the high part: 2 and 5 give 2 * 256 +
    // 5 = 517.
    return (featureTemplate[kOffFlags] << 8) + featureTemplate[kOffSpare21];
}

TAVRIN_API int32_t FPD_ConvertFeature(uint8_t *featureTemplate, int32_t *sizeOut) {
    return ConvertLegacyTemplate(featureTemplate, sizeOut);
}

TAVRIN_API int32_t FPD_TempletResize(uint8_t *destination, const uint8_t *source, int32_t newSize) {
    // Each export has its own answer to a null pointer: 1 here, 0 in FPD_UpdateTemplate and -1 in
    // FPD_GetCCDistance, so callers cannot share one test.
    if (!destination || !source) return 1;
    return ResizeTemplate(destination, source, newSize);
}

TAVRIN_API int32_t FPD_UpdateTemplate(uint8_t *featureTemplate) {
    if (!featureTemplate) return 0;
    return UpdateTemplate(featureTemplate);
}

TAVRIN_API int32_t FPD_GetCCDistance(const uint8_t *a, const uint8_t *b) {
    if (!a || !b) return -1;
    return CCDistance(a, b);
}

}  // extern "C"
