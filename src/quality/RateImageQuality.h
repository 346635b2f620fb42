// Quality rating 0..99 of a fingerprint image and the template extracted from it.
#pragma once

#include <cstdint>

#include "extract/StageObserver.h"

namespace tavrin {

// image is width x height bytes; featureTemplate is the FeatureTemplate extracted from the
// image, or null (rated as a template without minutiae). Every working map is allocated per
// call and nothing of the extractor is read, so a rating may run beside an extraction or
// another rating. Sizes below 1, a null image, or a compact template with a count above the
// 62 minutiae its layout holds rate 0. Only std::bad_alloc can leave.
std::int32_t RateImageQuality(std::int32_t width, std::int32_t height, const std::uint8_t *image,
                              const std::uint8_t *featureTemplate);

// The same, reporting the rating's maps to an observer (positions in image pixels).
std::int32_t RateImageQuality(std::int32_t width, std::int32_t height, const std::uint8_t *image,
                              const std::uint8_t *featureTemplate, StageObserver *observer);

}  // namespace tavrin
