/*
 * Slides a clipped window down the image, keeping one sum per column over the window's rows, and
 * for each output row slides a second sum across those column sums. A row is read once on entering
 * the window and again on leaving it, so the input must stay unchanged until the end.
 */
#include "segment/SegmentBoxMean.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

void SegmentBoxMean(ConstByteMap in, ByteMap out, int radius) {
    const int w = in.width, h = in.height;
    if (w <= 0 || h <= 0) return;
    std::vector<std::int32_t> columnSum(static_cast<std::size_t>(w), 0);
    // Rows 0 .. radius - 1 enter before the first output row; each step adds row y + r and
    // drops row y - r - 1.
    for (int y = 0; y < std::min(radius, h); ++y) {
        const std::uint8_t *src = in.row(y);
        for (int x = 0; x < w; ++x) columnSum[x] += src[x];
    }
    for (int y = 0; y < h; ++y) {
        if (y + radius < h) {
            const std::uint8_t *add = in.row(y + radius);
            for (int x = 0; x < w; ++x) columnSum[x] += add[x];
        }
        if (y - radius - 1 >= 0) {
            const std::uint8_t *drop = in.row(y - radius - 1);
            for (int x = 0; x < w; ++x) columnSum[x] -= drop[x];
        }
        // Only rows inside the image count: with radius 2 and height 10, row 0 has 3 rows and row
        // 5 has 5.
        const int rows = std::min(h - 1, y + radius) - std::max(0, y - radius) + 1;
        std::int32_t sum = 0;
        // Columns 0 .. radius - 1 are summed beforehand because the loop below adds only column x
        // + radius.
        for (int x = 0; x < std::min(radius, w); ++x) sum += columnSum[x];
        std::uint8_t *dst = out.row(y);
        for (int x = 0; x < w; ++x) {
            if (x + radius < w) sum += columnSum[x + radius];
            if (x - radius - 1 >= 0) sum -= columnSum[x - radius - 1];
            const int cols = std::min(w - 1, x + radius) - std::max(0, x - radius) + 1;
            dst[x] = static_cast<std::uint8_t>(sum / (rows * cols));
        }
    }
}

}  // namespace tavrin
