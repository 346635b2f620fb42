// The CC vector: a 48-value summary of a template's pair geometry, the projection of a
// histogram of minutia pairs (distance, and each minutia's direction relative to the pair)
// onto the fixed basis CCProjection. Stored as sign-magnitude bytes.
#pragma once

#include <cstdint>

#include "template/FeatureTemplate.h"

namespace tavrin {

// 48 rows x 512 signed coefficients, row r column k at r * 512 + k.
constexpr int kCCRows = 48;
constexpr int kCCColumns = 512;
extern const std::int8_t kCCProjection[kCCRows * kCCColumns];

// Computes the vector of the minutiae in stored order into out[0..47].
void ComputeCCVector(const Minutia *minutiae, int count, std::uint8_t *out);

// Sign-magnitude byte: bit 7 sign, bits 6..0 magnitude.
inline int DecodeSignMagnitude(std::uint8_t b) { return (b & 0x80) ? -(b & 0x7F) : (b & 0x7F); }

}  // namespace tavrin
