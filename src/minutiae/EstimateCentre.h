// Estimate of the centre of the ridge pattern from the skeleton, when no core was found:
// the candidate block with the strongest, best supported ridge bending near the middle of
// the foreground, or else the foreground centroid.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "minutiae/CentreCandidate.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

struct CentreEstimate {
    int result = 0;        // 0, or -1 when the mask holds no fingerprint pixel
    SkeletonPoint centre;  // padded full-resolution pixels
};

// records hold the states of MeasureFlowChange and the points of PlaceBlockPoints.
CentreEstimate EstimateCentre(ConstByteMap skeletonImage, ConstByteMap foregroundMask, CentreCandidateMap records,
                              ScratchArena *scratch = nullptr);

}  // namespace tavrin
