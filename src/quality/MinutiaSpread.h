// How evenly a template's minutiae are spread: few close neighbours per minutia is good.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin {

// Absolute image position of a minutia (pixels, column and row).
struct MinutiaPosition {
    int x = 0;
    int y = 0;
};

// Positions of the template's minutiae: the stored centre-relative coordinates plus the
// half sizes of header bytes 14..17. A null template has none.
std::vector<MinutiaPosition> DecodeMinutiaPositions(const std::uint8_t *featureTemplate);

// 3 n for fewer than 10 minutiae. Otherwise, with neighbour counts per distance class of 5
// pixels made cumulative and capped at 10: a = percentage of minutiae with at most one
// neighbour closer than 20, b = percentage with at most three closer than 30; (a + b) / 2.
int MinutiaSpread(const std::vector<MinutiaPosition> &positions);

}  // namespace tavrin
