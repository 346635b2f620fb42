// Gives every candidate block its representative ridge pixel: the middle one of the block's
// ordinary ridge pixels in column-major order. Blocks with fewer than 4 are rejected.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/CentreCandidate.h"

namespace tavrin {

void PlaceBlockPoints(ConstByteMap skeletonImage, CentreCandidateMap records);

}  // namespace tavrin
