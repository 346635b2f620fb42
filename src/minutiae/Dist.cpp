/*
 * Looks lengths up in a square table after dropping the signs.
 */
#include "minutiae/Dist.h"

#include <algorithm>
#include <cstdlib>

#include "template/FeatureTemplate.h"

namespace tavrin {

int Dist(int a, int b) {
    a = std::abs(a);
    b = std::abs(b);
    if (a < kLookupSide && b < kLookupSide) return DistanceTable()[a * kLookupSide + b];
    // A side of 300 gives k = 300 / 150 + 1 = 3 and reads entry 100.
    const int k = std::max(a / kLookupSide + 1, b / kLookupSide + 1);
    return DistanceTable()[(a / k) * kLookupSide + (b / k)] * k;
}

}  // namespace tavrin
