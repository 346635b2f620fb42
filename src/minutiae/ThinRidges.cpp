#include "minutiae/ThinRidges.h"

#include "minutiae/CleanSkeleton.h"
#include "minutiae/RidgeBits.h"
#include "minutiae/ThinSkeleton.h"

namespace tavrin {

void ThinRidges(ByteMap paddedImage) {
    RidgeBits bits(paddedImage);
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
