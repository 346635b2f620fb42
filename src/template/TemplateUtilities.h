// Template utilities behind the FPD_* exports: legacy conversion, resizing, the refresh to
// the 400-byte layout with a new CC vector, and the CC distance.
#pragma once

#include <cstdint>

namespace tavrin {

// Strips the legacy block (flag 0x10). 0 converted (size written), 1 not a legacy template.
int ConvertLegacyTemplate(std::uint8_t *featureTemplate, std::int32_t *sizeOut);

// Fits source into a record of newSize bytes. 0 done, 1 newSize not a multiple of 16 or
// below 32, 2 source has more than 92 minutiae (or is a compact template with more than
// the 62 its layout holds).
int ResizeTemplate(std::uint8_t *destination, const std::uint8_t *source, std::int32_t newSize);

// Brings a template to the 400-byte layout (at most 80 minutiae, those nearest the image
// centre) and writes a fresh CC vector. Compact templates are left as they are.
int UpdateTemplate(std::uint8_t *featureTemplate);

// Writes the CC vector of the template's minutiae at 32 + 4n and sets flag 0x04.
void AppendCCVector(std::uint8_t *featureTemplate);

// L1 distance of two CC vectors; -1 when either template carries none (flag 0x04 clear,
// or a compact template with no room for one).
int CCDistance(const std::uint8_t *a, const std::uint8_t *b);

}  // namespace tavrin
