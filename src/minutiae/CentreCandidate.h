// Per-block record of the centre estimate: a representative ridge pixel of the block and the
// bending of the ridge through it.
#pragma once

#include <cstdint>

#include "common/ByteMap.h"

namespace tavrin {

enum CentreState : std::uint8_t {
    kCentreNone = 0,
    kCentreCandidate = 1,
    kCentreRejected = 2,
    kCentreOneSided = 11,  // both ridge arms end on the same side of the point
};

struct CentreCandidate {
    std::int32_t pointRow = 0;
    std::int32_t pointColumn = 0;
    std::int32_t curvature = 0;       // 0 = none
    std::int32_t centreDistance = 0;  // from the block's top-left pixel to the foreground centroid
    std::uint8_t state = kCentreNone;
};

// blockColumns x blockRows records, row-major.
using CentreCandidateMap = MapView<CentreCandidate>;

}  // namespace tavrin
