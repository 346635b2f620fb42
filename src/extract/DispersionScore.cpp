#include "extract/DispersionScore.h"

#include <algorithm>
#include <cstdlib>

namespace tavrin {

int DispersionScore(ConstByteMap orientation, int row, int column, DispersionRule rule) {
    if (!orientation.contains(column, row)) return 0;
    const bool whole = rule == DispersionRule::kWholeBytes;
    const int mask = whole ? 0xFF : 0x7F;
    const int limit = whole ? 255 : 120;  // codes at or above it take no part
    const int centre = orientation.at(column, row) & mask;
    if (centre >= limit) return 0;
    int score = 0;
    // The refined positions lie well inside the map; the clip only guards other callers.
    for (int y = std::max(row - 2, 0); y <= std::min(row + 2, orientation.height - 1); ++y) {
        const std::uint8_t *p = orientation.row(y);
        for (int x = std::max(column - 2, 0); x <= std::min(column + 2, orientation.width - 1); ++x) {
            const int code = p[x] & mask;
            if (code >= limit) continue;
            const int d = std::abs(code - centre);
            score += d > 60 ? 120 - d : d;
        }
    }
    return score;
}

}  // namespace tavrin
