/*
 * Halves an image by copying the pixels at even columns and rows; a width of 5 gives 2, dropping
 * column 4.
 */
#include "extract/SubsampleByTwo.h"

namespace tavrin {

void SubsampleByTwo(ConstByteMap image, ByteMap half) {
    if (half.empty() || half.width != (image.width >> 1) || half.height != (image.height >> 1)) return;
    for (int y = 0; y < half.height; ++y) {
        const std::uint8_t *src = image.row(2 * y);
        std::uint8_t *dst = half.row(y);
        for (int x = 0; x < half.width; ++x) dst[x] = src[2 * x];
    }
}

}  // namespace tavrin
