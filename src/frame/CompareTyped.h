// The typed comparison behind Tavrin_CompareTwo: both templates brought into FeatureTemplate
// form, compared with the matcher in one or both directions, and judged against the
// threshold of a security level.
#pragma once

#include <cstdint>

#include "frame/ScanContext.h"
#include "tavrin.h"

namespace tavrin {

// type1/type2 0..3 and level 1..9 are the caller's to check. Writes the last score and pair
// count into the threshold block and, when given, to scoreOut and secondOut. 0 match, 513 not.
std::uint32_t CompareTyped(ThresholdBlock &thresholds, std::uint32_t type1, const TemplateEntry &template1,
                           std::uint32_t type2, const TemplateEntry &template2, std::uint32_t level,
                           std::uint32_t *scoreOut, std::uint32_t *secondOut);

}  // namespace tavrin
