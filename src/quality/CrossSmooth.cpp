/*
 * Smooths with a five-point cross whose centre counts twice, and sets the one-pixel border, which
 * lacks neighbours, to 255. out must not overlap image: the loop still reads the left and upper
 * neighbours after their outputs are written.
 */
#include "quality/CrossSmooth.h"

#include <algorithm>

namespace tavrin {

void CrossSmooth(ConstByteMap image, ByteMap out) {
    if (image.empty() || out.width != image.width || out.height != image.height) return;
    const int w = image.width, h = image.height;
    std::fill_n(out.row(0), w, std::uint8_t{255});
    std::fill_n(out.row(h - 1), w, std::uint8_t{255});
    for (int y = 1; y < h - 1; ++y) {
        const std::uint8_t *up = image.row(y - 1), *c = image.row(y), *down = image.row(y + 1);
        std::uint8_t *o = out.row(y);
        o[0] = 255;
        o[w - 1] = 255;
        // At most 6 * 255 / 6: the mean never leaves 0..255.
        for (int x = 1; x < w - 1; ++x)
            o[x] = static_cast<std::uint8_t>((2 * c[x] + up[x] + down[x] + c[x - 1] + c[x + 1]) / 6);
    }
}

}  // namespace tavrin
