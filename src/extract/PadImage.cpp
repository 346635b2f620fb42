#include "extract/PadImage.h"

#include <algorithm>

namespace tavrin {

std::int32_t PadImage(ConstByteMap image, ByteMap paddedImage, const ExtractorState &state) {
    const ExtractionGeometry &g = state.geometry;
    if (state.configured == 0 || image.empty() || image.width != g.width || image.height != g.height ||
        paddedImage.width != g.paddedWidth || paddedImage.height != g.paddedHeight)
        return 106;
    std::fill(paddedImage.data, paddedImage.data + paddedImage.size(), std::uint8_t{255});
    for (int y = 0; y < image.height; ++y)
        std::copy(image.row(y), image.row(y) + image.width, paddedImage.row(y + g.padTop) + g.padLeft);
    return 0;
}

}  // namespace tavrin
