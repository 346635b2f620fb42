#include "extract/MajorityFill.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

void MajorityFill(ByteMap mask, int radius) {
    if (mask.empty()) return;
    const int w = mask.width;
    const int h = mask.height;
    const int r = std::max(radius, 0);
    const std::int64_t side = 2LL * r + 1;
    const std::int64_t limit = side * side / 2 + 1;

    // Votes are read from a copy, so the fill never sees its own writes.
    const std::vector<std::uint8_t> before(mask.data, mask.data + mask.size());
    std::vector<std::int32_t> column(static_cast<std::size_t>(w), 0);  // fingerprint pixels per column band
    auto add = [&](int y, int sign) {
        const std::uint8_t *p = before.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x) column[x] += sign * (p[x] == 0);
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) add(y, 1);

    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h && y - r - 1 >= 0) {
                const std::uint8_t *in = before.data() + static_cast<std::ptrdiff_t>(y + r) * w;
                const std::uint8_t *gone = before.data() + static_cast<std::ptrdiff_t>(y - r - 1) * w;
                for (int x = 0; x < w; ++x) column[x] += (in[x] == 0) - (gone[x] == 0);
            } else if (y + r < h) {
                add(y + r, 1);
            } else if (y - r - 1 >= 0) {
                add(y - r - 1, -1);
            }
        }
        std::int64_t count = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x) count += column[x];
        std::uint8_t *out = mask.row(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w) count += column[x + r];
                if (x - r - 1 >= 0) count -= column[x - r - 1];
            }
            if (count < limit) out[x] = 1;
        }
    }
}

}  // namespace tavrin
