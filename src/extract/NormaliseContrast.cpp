#include "extract/NormaliseContrast.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extract/BoxMean.h"
#include "extract/ExactDivide.h"

namespace tavrin {

void NormaliseContrast(ByteMap out, ConstByteMap image, ConstByteMap mask, ConstByteMap localMean) {
    if (image.empty() || out.width != image.width || out.height != image.height || mask.width != image.width ||
        mask.height != image.height || out.data == image.data)
        return;
    const int w = image.width;
    const int h = image.height;
    const std::size_t n = image.size();

    const bool given = localMean.width == w && localMean.height == h;
    std::vector<std::uint8_t> own(given ? 0 : n), spread(n);
    if (!given) BoxMean(image, ByteMap(own.data(), w, h), 5);                          // 11 x 11 local mean
    const std::uint8_t *mean = given ? localMean.data : own.data();
    ByteMap spreadMap(spread.data(), w, h);
    for (std::size_t i = 0; i < n; ++i) spread[i] = static_cast<std::uint8_t>(std::abs(image[i] - mean[i]));
    BoxMean(spreadMap, 5);                                                             // local mean absolute deviation

    // |I - m| * 120 <= 30600, so a reciprocal per spread value divides exactly.
    static_assert(ExactDivider::Exact(255 * 120, 255));
    std::uint32_t reciprocal[256] = {};
    for (int s = 1; s < 256; ++s) reciprocal[s] = ExactDivider(static_cast<std::uint32_t>(s)).multiplier();
    for (std::size_t i = 0; i < n; ++i) {
        if (mask[i] != 0) {
            out[i] = 248;
            continue;
        }
        const int v = image[i];
        const int m = mean[i];
        const int s = spread[i];
        if (s == 0) {
            out[i] = v > m + 10 ? 248 : 8;
            continue;
        }
        // (v - m) * 120 / s, truncated toward zero: the quotient of the magnitude, signed.
        const std::uint32_t magnitude = static_cast<std::uint32_t>(std::abs(v - m) * 120);
        const int quotient = s == 1 ? static_cast<int>(magnitude)
                                    : static_cast<int>((static_cast<std::uint64_t>(magnitude) * reciprocal[s]) >> 32);
        int scaled = (v < m ? -quotient : quotient) + 128;
        if (scaled < 8) scaled = 8;
        if (scaled > 248) scaled = 248;
        out[i] = static_cast<std::uint8_t>(scaled);
    }
}

}  // namespace tavrin
