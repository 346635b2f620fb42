// Decoding of a FeatureTemplate into the matcher's header and minutia table.
#pragma once

#include <cstdint>

#include "match/MatchTypes.h"

namespace tavrin {

constexpr int kDecodeOk = 0;
constexpr int kDecodeCompact = 2;    // the compact 256-byte layout cannot be matched
constexpr int kDecodeTooFew = 11;    // fewer than 8 minutiae
constexpr int kLeastMatchableMinutiae = 8;

// Reads the header and every minutia in stored order; the neighbour slots are set empty,
// unless emptySlots is false (for a neighbour build that writes every slot itself; the
// slots then keep what they held). The buffer must hold 32 + 4n bytes for the count n it
// states (up to 255).
int DecodeForMatching(const std::uint8_t *featureTemplate, MatchHeader &header, MatchMinutia *table,
                      bool emptySlots = true);

}  // namespace tavrin
