/*
 * Writes the frame from first byte to last, with the image at the geometry's left and top offsets,
 * once the configuration and both map sizes have been checked.
 */
#include "extract/PadImage.h"

#include <algorithm>

namespace tavrin {

std::int32_t PadImage(ConstByteMap image, ByteMap paddedImage, const ExtractorState &state) {
    const ExtractionGeometry &g = state.geometry;
    if (state.configured == 0 || image.empty() || image.width != g.width || image.height != g.height ||
        paddedImage.width != g.paddedWidth || paddedImage.height != g.paddedHeight)
        return 106;
    // Every byte written once: the margins white, the rows between them copied.
    const std::uint8_t white = 255;
    // One fill covers several rows, which relies on the map's rows lying back to back in memory.
    std::fill(paddedImage.data, paddedImage.row(g.padTop), white);
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t *row = paddedImage.row(y + g.padTop);
        std::fill(row, row + g.padLeft, white);
        std::copy(image.row(y), image.row(y) + image.width, row + g.padLeft);
        std::fill(row + g.padLeft + image.width, row + paddedImage.width, white);
    }
    std::fill(paddedImage.row(g.padTop + image.height), paddedImage.data + paddedImage.size(), white);
    return 0;
}

}  // namespace tavrin
