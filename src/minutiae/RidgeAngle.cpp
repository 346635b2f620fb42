#include "minutiae/RidgeAngle.h"

#include <cstdlib>

#include "template/FeatureTemplate.h"

namespace tavrin {

int RidgeAngle(int dx, int dy) {
    int a = std::abs(dx), b = std::abs(dy);
    // Callers stay within +-20 pixels; halving keeps any larger step inside the table.
    while (a >= kLookupSide || b >= kLookupSide) {
        a >>= 1;
        b >>= 1;
    }
    int q = AngleTable()[a * kLookupSide + b];
    if (a == 0 && b == 0) q = 0;
    if (dx < 0) q = 64 - q;
    if (dy < 0) q = -q;
    return q;
}

}  // namespace tavrin
