// Foreground mask of the reduced two-finger image: 255 where the image is textured or dark
// (finger), 0 where it is smooth and bright (background).
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

struct MaskThresholds {
    int gradient;  // background needs a mean gradient at most this
    int grey;      // and a local mean grey value above this
};

// Thresholds from the mean grey level M of the textured or dark pixels.
MaskThresholds MaskThresholdsForLevel(int level);

// Each interior pixel becomes the median of its 3 x 3 neighbourhood of the unfiltered
// values; the outermost rows and columns stay. Images narrower or lower than 3 stay whole.
void MedianFilter3x3(ByteMap image);

// Median-filters `reduced` in place (interior pixels, 3 x 3) and writes the mask, same size.
void BuildFingerMask(ByteMap reduced, ByteMap mask);

}  // namespace tavrin
