#include "extract/MarkUnreliable.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/OrientationTables.h"

namespace tavrin {
namespace {
constexpr int kReliableBelow = 205;
}

void MarkUnreliable(ByteMap orientation, ConstByteMap reliability, int radius) {
    if (orientation.empty() || reliability.width != orientation.width || reliability.height != orientation.height)
        return;
    const int w = orientation.width;
    const int h = orientation.height;
    const int r = std::max(radius, 0);
    const std::int64_t side = 2LL * r + 1;
    const std::int64_t limit = side * side / 2;

    std::vector<std::int32_t> column(static_cast<std::size_t>(w), 0);  // reliable pixels per column band
    auto add = [&](int y, int sign) {
        const std::uint8_t *p = reliability.row(y);
        for (int x = 0; x < w; ++x) column[x] += sign * (p[x] < kReliableBelow);
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) add(y, 1);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h) add(y + r, 1);
            if (y - r - 1 >= 0) add(y - r - 1, -1);
        }
        std::int64_t count = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x) count += column[x];
        std::uint8_t *code = orientation.row(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w) count += column[x + r];
                if (x - r - 1 >= 0) count -= column[x - r - 1];
            }
            if (count <= limit) code[x] |= kMaskedBit;
        }
    }
}

}  // namespace tavrin
