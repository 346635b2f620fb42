// Cut-out of one selected finger: the fingertip window is found in the finger's upright view,
// mapped back to the crop, and sampled from the full-resolution crop rotated upright; pixels
// outside the finger stay white and the darker half of the finger is darkened a little.
#pragma once

#include <cstdint>

#include "common/ByteMap.h"
#include "common/WideVectors.h"
#include "segment/CropSource.h"
#include "segment/RegionRecord.h"

namespace tavrin {

struct CutOutInput {
    ConstByteMap crop;        // full resolution
    CropBox box;              // where the crop lies in the source
    ConstByteMap reduced;     // median-filtered reduced image
    ConstByteMap fingerMap;   // reduced size; pixels of finger k hold k
};

// Writes finger `finger` (1 or 2) into `out` (the requested size) and the window's corners in
// source pixels into `placement`: (x, y) of top left, top right, bottom left, bottom right.
// `upright` receives the finger's upright view at the reduced size when not empty. The
// sampling runs in the given form (both give the same bytes).
void CutOutFinger(const CutOutInput &in, int finger, const RegionRecord &record, ByteMap out,
                  std::int32_t placement[8], ByteMap upright = {}, VectorForm form = PreferredVectorForm());

// Darkens the pixels below the mean m = sum / (count + 1) of the non-white pixels to
// trunc(0.9 x value).
void DarkenFinger(ByteMap image);

}  // namespace tavrin
