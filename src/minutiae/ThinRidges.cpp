#include "minutiae/ThinRidges.h"

#include "minutiae/CleanSkeleton.h"
#include "minutiae/ThinSkeleton.h"

namespace tavrin {

void ThinRidges(ByteMap paddedImage) {
    ThinSkeleton(paddedImage);
    CleanSkeleton(paddedImage, WorkingArea(paddedImage));
}

}  // namespace tavrin
