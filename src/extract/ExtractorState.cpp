#include "extract/ExtractorState.h"

namespace tavrin {

ExtractionGeometry MakeExtractionGeometry(std::int32_t width, std::int32_t height) {
    ExtractionGeometry g;
    g.width = width;
    g.height = height;
    // Remainders of a signed division, as the padding rule is written.
    g.padLeft = (16 - width % 8) >> 1;
    g.padTop = (16 - height % 8) >> 1;
    g.paddedWidth = width + 2 * g.padLeft + ((width % 8) & 1);
    g.paddedHeight = height + 2 * g.padTop + ((height % 8) & 1);
    g.blockColumns = g.paddedWidth / 8;
    g.blockRows = g.paddedHeight / 8;
    return g;
}

ExtractorState &Extractor() {
    static ExtractorState state;  // zeroed at load
    return state;
}

}  // namespace tavrin
