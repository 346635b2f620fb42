// The two-finger comparison family: nearest or sector neighbourhoods, templates in the
// given or the swapped order.
#pragma once

#include <cstdint>

namespace tavrin {

enum TwoFingerMode : int {
    kTwoFingerNearest = 0,          // nearest neighbourhoods, given order
    kTwoFingerNearestReverse = 1,   // nearest, the second template plays A
    kTwoFingerSector = 2,           // sector neighbourhoods, given order (= CompareTemplates)
    kTwoFingerSectorReverse = 3,    // sector, swapped
};

// 0, 5 (the template compared first is unusable), 6 (the one compared second) or 104.
// The tables are prepared on first use whatever the prepare flag says.
int CompareTwoFinger(const std::uint8_t *first, const std::uint8_t *second, int &score, int &pairCount,
                     int prepareFlag, TwoFingerMode mode);

}  // namespace tavrin
