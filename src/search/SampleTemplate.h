// A fingerprint handed to the gallery, brought into FeatureTemplate form: an image is
// extracted (with an extractor state of its own, so calls on several threads may run at once)
// and rated; a template of any type is read and checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::search {

struct SampleTemplate {
    std::vector<std::uint8_t> feature;  // the FeatureTemplate, its meaningful length exactly
    int quality = -1;                   // 0..99, or -1 unknown
    int width = 0;                      // image size it came from (for the exchange record)
    int height = 0;
};

enum class SampleResult {
    kOk,
    kArgument,  // sizes out of range, or a buffer shorter than they imply
    kTemplate,  // not readable as the type given (or the compact layout, which cannot be matched)
    kNoFinger,  // nothing extracted, or fewer minutiae than a comparison needs
};

// pixels: width x height bytes (size checked by the caller). With rate, the quality is rated.
SampleResult SampleFromImage(const std::uint8_t *pixels, int width, int height, bool rate, SampleTemplate &out);

// type 0 ANSI, 1 ISO, 2 or 3 FeatureTemplate. quality -1: a standard record's own finger
// quality byte is taken; a FeatureTemplate's stays unknown.
SampleResult SampleFromTemplate(std::uint32_t type, const std::uint8_t *data, std::size_t size, int quality,
                                SampleTemplate &out);

// The ISO/IEC 19794-2 record of a sample's template for exchange, with its finger position.
std::vector<std::uint8_t> ExchangeRecord(const SampleTemplate &sample, int fingerPosition);

// Whether a FeatureTemplate carries a CC vector, and its 48 values.
bool ReadCCVector(const std::vector<std::uint8_t> &feature, std::int8_t out[48]);

}  // namespace tavrin::search
