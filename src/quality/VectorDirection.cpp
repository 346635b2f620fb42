/*
 * Looks up a vector's angle from its magnitudes and unfolds it by the signs of dx and dy.
 */
#include "quality/VectorDirection.h"

#include <cstdlib>

#include "extract/OrientationTables.h"

namespace tavrin {

int VectorDirection(int dx, int dy) {
    int ax = std::abs(dx), ay = std::abs(dy);
    while (ax >= kArctanSide || ay >= kArctanSide) {
        ax >>= 1;
        ay >>= 1;
    }
    const int a = ArctanTable()[ay * kArctanSide + ax];
    int result;
    if (dx >= 0) result = dy >= 0 ? a : 240 - a;
    else result = dy >= 0 ? 120 - a : 120 + a;
    // A small negative dy can halve to 0; 240 - 0 then wraps to 0.
    return result == 240 ? 0 : result;
}

}  // namespace tavrin
