#include "segment/CloseMask.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

namespace {

// 3 x 3 maximum (or minimum) of `in` into `out`, as a row pass then a column pass (the clipped
// square window is the product of its clipped row and column ranges).
template <class Pick>
void Filter3x3(ConstByteMap in, ByteMap out, std::vector<std::uint8_t> &scratch, Pick pick) {
    const int w = in.width, h = in.height;
    const ByteMap rowPass(scratch.data(), w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *src = in.row(y);
        std::uint8_t *dst = rowPass.row(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t v = src[x];
            if (x > 0) v = pick(v, src[x - 1]);
            if (x + 1 < w) v = pick(v, src[x + 1]);
            dst[x] = v;
        }
    }
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *up = rowPass.row(y > 0 ? y - 1 : y);
        const std::uint8_t *mid = rowPass.row(y);
        const std::uint8_t *down = rowPass.row(y + 1 < h ? y + 1 : y);
        std::uint8_t *dst = out.row(y);
        for (int x = 0; x < w; ++x) dst[x] = pick(pick(up[x], mid[x]), down[x]);
    }
}

}  // namespace

void CloseMask(ByteMap mask) {
    const auto maxOf = [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); };
    const auto minOf = [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); };
    std::vector<std::uint8_t> scratch(mask.size()), dilated(mask.size());
    const ByteMap dilatedMap(dilated.data(), mask.width, mask.height);
    Filter3x3(mask, dilatedMap, scratch, maxOf);
    Filter3x3(dilatedMap, mask, scratch, minOf);
}

}  // namespace tavrin
