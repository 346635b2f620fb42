// One extraction run over the configured geometry: image preparation, orientation, singular
// points, oriented smoothing, ridge period, binarisation and the later minutiae stages, on
// working buffers allocated once at the start of the run and freed before it returns.
#pragma once

#include <cstdint>

#include "extract/ExtractorState.h"
#include "extract/StageObserver.h"

namespace tavrin {

// Results of a run.
constexpr std::int32_t kExtractOk = 0;
constexpr std::int32_t kExtractFailed = -1;           // no image, or no core and no foreground
constexpr std::int32_t kExtractOutOfMemory = 3;       // a working buffer could not be allocated
constexpr std::int32_t kExtractNeverConfigured = 102; // no configuration since the module loaded
constexpr std::int32_t kExtractNotConfigured = 106;   // not configured, released mid-run, or no template

// Runs one extraction. image holds width x height bytes of the configured geometry;
// templateOut receives templateSize bytes, cleared first on every run that starts on a
// configured state; a run refused as never configured or not configured writes nothing;
// templateLength the template's length. Neither takes the extraction lock nor
// changes the configuration. The observer, when given, sees every stage's result.
std::int32_t RunExtraction(ExtractorState &state, const std::uint8_t *image, std::uint8_t *templateOut,
                           std::int32_t *templateLength, StageObserver *observer = nullptr);

}  // namespace tavrin
