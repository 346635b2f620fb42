// The extraction entry points of the public processing functions: configure, extract and
// release under the process-wide extraction lock, then rate the image and write the
// template in the requested format outside the lock.
#pragma once

#include <cstdint>

namespace tavrin {

// Quality rating 0..99 of an image and the template extracted from it.
using RateImageFn = std::int32_t (*)(std::int32_t width, std::int32_t height, const std::uint8_t *image,
                                     const std::uint8_t *featureTemplate);
// Writes an exchange record for a FeatureTemplate into output.
using ConvertTemplateFn = void (*)(std::uint8_t quality, std::uint8_t fingerPosition, std::uint8_t rolled,
                                   std::uint16_t width, std::uint16_t height, const std::uint8_t *featureTemplate,
                                   std::uint8_t *output);

// The later stages the locked entries hand the extracted template to. They live in
// subsystems above the extractor, so the caller supplies them. A missing rating rates 0; a
// missing converter makes its template type fail with kExtractNoConverter.
struct TemplateFinishing {
    RateImageFn rate = nullptr;
    ConvertTemplateFn toType0 = nullptr;  // ANSI INCITS 378-2004 record
    ConvertTemplateFn toType1 = nullptr;  // ISO/IEC 19794-2:2005 record
};

constexpr std::int32_t kLockedOutputBytes = 1024;  // every format written here fits
constexpr std::int32_t kExtractNoConverter = 110;

// templateType 0..3 (other types: nothing written, result 0). output holds 1024 bytes.
// Result 0, or the extraction's nonzero result. context and imageKind / fingerPosition are
// only handed on to the converters (imageKind 0, a rolled image, sets their rolled flag).
std::int32_t ExtractTemplateLocked(const void *context, std::int32_t templateType, std::int32_t imageKind,
                                   std::int32_t fingerPosition, std::int32_t width, std::int32_t height,
                                   const std::uint8_t *image, std::uint8_t *output, std::int32_t *outputLength,
                                   const TemplateFinishing &finishing = {});

// Quality rating of an image, or 0 when no template can be extracted from it (or no rating
// function is given).
std::int32_t RateImageLocked(const void *context, std::int32_t width, std::int32_t height, const std::uint8_t *image,
                             RateImageFn rate = nullptr);

}  // namespace tavrin
