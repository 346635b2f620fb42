// Crossing-number labelling of skeleton pixels: 3 ridge ending, 1 ordinary ridge pixel,
// 5 bifurcation, 9 crossing; a pixel with no transition around it is cleared.
#pragma once

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

// Relabels, in place and column by column, the nonzero pixels of the region clipped to
// 2 <= x <= width - 2 and 8 <= y <= height - 2. A pixel cleared here is seen by later ones.
// Working memory for large regions comes from scratch when given.
void LabelCrossings(ByteMap image, SkeletonRegion region, ScratchArena *scratch = nullptr);

// Code for a crossing sum S (twice the number of 0-to-1 transitions round a pixel).
inline std::uint8_t CrossingCode(int s) {
    switch (s) {
        case 2: return kSkelEnding;
        case 4: return kSkelRidge;
        case 6: return kSkelBifurcation;
        case 8: return kSkelCrossing;
        default: return kSkelNone;
    }
}

}  // namespace tavrin
