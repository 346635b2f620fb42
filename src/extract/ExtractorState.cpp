/*
 * Keeps the one extractor state of the process and moves it between released and configured,
 * deriving the padded frame and the template limits on the way. A configured state has to be
 * released before another size can take effect.
 */
#include "extract/ExtractorState.h"

namespace tavrin {

ExtractionGeometry MakeExtractionGeometry(std::int32_t width, std::int32_t height) {
    ExtractionGeometry g;
    g.width = width;
    g.height = height;
    // Remainders of a signed division, as the padding rule is written.
    g.padLeft = (16 - width % 8) >> 1;
    g.padTop = (16 - height % 8) >> 1;
    // An odd remainder leaves one extra pixel, which goes to the right edge. Width 501 has
    // remainder 5: padLeft is 5 and 501 + 10 + 1 = 512. Width 496 has remainder 0 and gets 8 on
    // both sides, also 512.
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

std::int32_t ConfigureExtractor(ExtractorState &state, std::int32_t width, std::int32_t height,
                                std::int32_t resolution, std::int32_t capacity) {
    state.everConfigured = 1;
    state.resolution = resolution;
    if (state.configured != 0) return kConfigureAlreadyConfigured;
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return kConfigureBadSize;
    state.geometry = MakeExtractionGeometry(width, height);
    switch (capacity) {
        case 256: state.templateSize = 256; state.maxMinutiae = 62; break;
        case 600: state.templateSize = 600; state.maxMinutiae = 128; break;
        default: state.templateSize = 400; state.maxMinutiae = 80; break;
    }
    // Set last, once geometry and capacity are both filled in.
    state.configured = 1;
    return kConfigureOk;
}

// Geometry, capacity and scratch memory stay as they were.
void ReleaseExtractor(ExtractorState &state) { state.configured = 0; }

}  // namespace tavrin
