// Placement of the cut-out window in a finger's upright view: the finger's extent is found
// from dark and white columns and rows, and the window of the requested size (at the reduced
// scale) is centred horizontally and placed vertically on the fingertip.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

struct FingertipWindow {
    // Extent of the finger in the view.
    int tipLeft = 0;
    int tipRight = 0;
    int tipTop = 0;
    int tipBottom = 0;
    // The window: rows top .. bottom and columns left .. right of the view (may reach
    // outside it).
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};

// `windowWidth` x `windowHeight` is the requested size divided by 5, rounded up.
FingertipWindow FindFingertipWindow(ConstByteMap upright, int windowWidth, int windowHeight);

}  // namespace tavrin
