/*
 * Draws a ridge by setting the points WalkDigitalLine visits, skipping those outside the image.
 */
#include "minutiae/DrawRidgeLine.h"

namespace tavrin {

void DrawRidgeLine(ByteMap image, SkeletonPoint e, SkeletonPoint q) {
    WalkDigitalLine(e, q, [&](SkeletonPoint p) {
        if (image.contains(p.x, p.y)) image.at(p.x, p.y) = kSkelRidge;
    });
}

}  // namespace tavrin
