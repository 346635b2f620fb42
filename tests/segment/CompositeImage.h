// Two-finger test images composed from real single-finger images: each finger is turned by
// its own angle and laid on a white canvas beside the other, darker pixel winning where they
// meet. Records which canvas pixels carry each finger's ridges.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/ImageFile.h"

namespace tavrin::test {

struct CompositeFinger {
    const io::GreyImage *image = nullptr;
    double angleDegrees = 0.0;  // positive: the top of the finger leans to the right
    int verticalShift = 0;      // rows, added to the centred position
};

struct Composite {
    io::GreyImage canvas;
    // Per canvas pixel: bit 0 set where the left finger has a ridge pixel, bit 1 the right one.
    std::vector<std::uint8_t> owner;
    int ridgePixels[2] = {0, 0};
};

// `gap` is the number of white columns between the two fingers' ridge areas (negative: they
// overlap by that much). The canvas is at least minWidth x minHeight.
Composite ComposeTwoFingers(const CompositeFinger &left, const CompositeFinger &right, int gap, int minWidth,
                            int minHeight);

// Fraction of finger k's ridge pixels (k = 0 left, 1 right) that lie inside the quadrilateral
// of a placement (corners top left, top right, bottom left, bottom right).
double PlacementCoverage(const Composite &c, int k, const std::int32_t placement[8]);

}  // namespace tavrin::test
