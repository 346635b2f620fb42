#include "minutiae/ThinRidges.h"

#include "minutiae/CleanSkeleton.h"
#include "minutiae/RidgeBits.h"
#include "minutiae/ThinSkeleton.h"

namespace tavrin {

void ThinRidges(ByteMap paddedImage, ScratchArena *scratch) {
    const ScratchScope scope(scratch);
    RidgeBits bits(paddedImage, scratch);
    if (bits.Valid()) {  // the thinning and the clean-up on bit planes, written out once
        bits.Thin();
        bits.Clean();
        bits.Write(paddedImage);
        return;
    }
    ThinSkeletonBytes(paddedImage, PreferredVectorForm());
    CleanSkeleton(paddedImage, WorkingArea(paddedImage));
}

}  // namespace tavrin
