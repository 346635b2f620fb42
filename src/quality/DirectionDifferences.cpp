#include "quality/DirectionDifferences.h"

#include <algorithm>
#include <cstdlib>

namespace tavrin {

void DirectionDifferences(ConstByteMap image, ConstByteMap mask, ByteMap differences) {
    if (differences.empty()) return;
    std::fill_n(differences.data, differences.size(), std::uint8_t{0});
    const int hw = mask.width, hh = mask.height;
    if (mask.empty() || differences.width != kDifferenceTerms * hw || differences.height != hh ||
        image.width < 2 * hw || image.height < 2 * hh)
        return;
    for (int y = 1; y <= hh - 1; ++y) {
        const std::uint8_t *up = image.row(2 * y - 1), *c = image.row(2 * y), *down = image.row(2 * y + 1);
        const std::uint8_t *m = mask.row(y);
        std::uint8_t *out = differences.row(y);
        for (int x = 1; x <= hw - 1; ++x) {
            if (m[x] >= 128) continue;
            const int cx = 2 * x, v = c[cx];
            std::uint8_t *d = out + kDifferenceTerms * x;
            d[0] = static_cast<std::uint8_t>((std::abs(v - c[cx - 1]) + std::abs(v - c[cx + 1])) >> 1);
            d[1] = static_cast<std::uint8_t>((std::abs(v - up[cx - 1]) + std::abs(v - down[cx + 1])) >> 1);
            d[2] = static_cast<std::uint8_t>((std::abs(v - up[cx]) + std::abs(v - down[cx])) >> 1);
            d[3] = static_cast<std::uint8_t>((std::abs(v - up[cx + 1]) + std::abs(v - down[cx - 1])) >> 1);
        }
    }
}

}  // namespace tavrin
