#include "extract/ExtractTemplateLocked.h"

#include <algorithm>
#include <array>

#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "platform/Platform.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

constexpr std::int32_t kLockedResolution = 500;

// Configure, extract, release, all under the lock. Whatever a direct FPD_initGlobal caller
// had configured is released first, and the state is left released afterwards: an image
// never runs over a geometry or capacity set for another one, and a caller's next
// FPD_Process answers "not configured" and writes nothing until it configures again, so no
// later run can write a template size the caller did not ask for.
std::int32_t ExtractUnderLock(std::int32_t width, std::int32_t height, std::int32_t capacity,
                              const std::uint8_t *image, std::uint8_t *featureTemplate) {
    platform::ExtractionLockGuard lock;
    ExtractorState &state = Extractor();
    ReleaseExtractor(state);
    ConfigureExtractor(state, width, height, kLockedResolution, capacity);
    std::int32_t length = 0;
    const std::int32_t result = RunExtraction(state, image, featureTemplate, &length);
    ReleaseExtractor(state);
    return result;
}

}  // namespace

std::int32_t ExtractTemplateLocked(const void * /*context*/, std::int32_t templateType, std::int32_t imageKind,
                                   std::int32_t fingerPosition, std::int32_t width, std::int32_t height,
                                   const std::uint8_t *image, std::uint8_t *output, std::int32_t *outputLength,
                                   const TemplateFinishing &finishing) {
    if (output == nullptr || outputLength == nullptr) return kExtractFailed;
    const std::int32_t capacity = templateType == 2 ? 400 : 600;
    std::array<std::uint8_t, kLockedOutputBytes> local{};
    const std::int32_t result = ExtractUnderLock(width, height, capacity, image, local.data());
    if (result != kExtractOk) return result;

    const int n = local[kOffCount];
    const std::uint8_t flags = local[kOffFlags];
    switch (templateType) {
        case 0:
        case 1: {
            const ConvertTemplateFn convert = templateType == 0 ? finishing.toType0 : finishing.toType1;
            if (convert == nullptr) return kExtractNoConverter;
            const std::int32_t quality = finishing.rate ? finishing.rate(width, height, image, local.data()) : 0;
            if (templateType == 0) {
                *outputLength = 32 + 6 * n;
            } else {
                *outputLength = 6 * (n + 5) + ((flags & kFlagExchangeHeader) ? 20 : 0) + ((flags & kFlagCCVector) ? 52 : 0);
            }
            convert(static_cast<std::uint8_t>(quality), static_cast<std::uint8_t>(fingerPosition),
                    imageKind == 0 ? 1 : 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    local.data(), output);
            return kExtractOk;
        }
        case 2:
        case 3:
            *outputLength = kHeaderSize + kMinutiaBytes * n + kCCVectorBytes;
            std::copy(local.begin(), local.begin() + capacity, output);
            return kExtractOk;
        default:
            return kExtractOk;  // unknown type: nothing written
    }
}

std::int32_t RateImageLocked(const void * /*context*/, std::int32_t width, std::int32_t height,
                             const std::uint8_t *image, RateImageFn rate) {
    std::array<std::uint8_t, kLockedOutputBytes> local{};
    if (ExtractUnderLock(width, height, 600, image, local.data()) != kExtractOk) return 0;
    return rate ? rate(width, height, image, local.data()) : 0;
}

}  // namespace tavrin
