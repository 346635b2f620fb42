// Bifurcation validation on one block of the skeleton: spurs of up to 8 steps go first; then
// every bifurcation is scored by how many of its branches run into another bifurcation
// nearby, and loops, bridges and clusters are removed from the least entangled upwards.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

void ValidateBifurcations(ByteMap image, SkeletonRegion region);

// Scoring of one bifurcation b: adds 2k - p - 1 (mod 256) to score, k being the number of its
// branches that reach another bifurcation within 11 steps and p the number of pairs of those
// ends closer than 10 pixels. A bifurcation with fewer than three branches, or touching
// another bifurcation, is erased instead (the 5 x 5 square round it): the result is false.
bool ScoreBifurcation(ByteMap image, SkeletonPoint b, std::uint8_t &score);

}  // namespace tavrin
