// The extractor's module-wide state: the geometry of the configured image, the template
// capacity, and the per-run maps the stages share. Only one extraction runs at a time.
#pragma once

#include <cstdint>

namespace tavrin {

// Singular points in padded full-resolution pixels (even values); a point is present when
// both its column and row are nonzero.
struct SingularPoints {
    std::int32_t coreColumn = 0, coreRow = 0;
    std::int32_t coreDirection = 0;  // 0..239 in steps of 1.5 degrees
    std::int32_t oppositeCoreColumn = 0, oppositeCoreRow = 0;
    std::int32_t leftDeltaColumn = 0, leftDeltaRow = 0;
    std::int32_t rightDeltaColumn = 0, rightDeltaRow = 0;
};
static_assert(sizeof(SingularPoints) == 9 * sizeof(std::int32_t));

// Geometry of one configured image: input size, the padded frame (sides multiples of 8,
// a white margin of 4..8 pixels round the image) and its 8 x 8 block grid.
struct ExtractionGeometry {
    std::int32_t width = 0, height = 0;
    std::int32_t padLeft = 0, padTop = 0;
    std::int32_t paddedWidth = 0, paddedHeight = 0;
    std::int32_t blockColumns = 0, blockRows = 0;
    std::int32_t halfWidth() const { return paddedWidth >> 1; }
    std::int32_t halfHeight() const { return paddedHeight >> 1; }
};

// Padded geometry of a width x height image (both positive).
ExtractionGeometry MakeExtractionGeometry(std::int32_t width, std::int32_t height);

struct ExtractorState {
    ExtractionGeometry geometry;
    std::int32_t resolution = 0;     // recorded only
    std::int32_t templateSize = 0;   // capacity in bytes: 256, 400 or 600
    std::int32_t maxMinutiae = 0;    // 62, 80 or 128
    std::int32_t configured = 0;     // nonzero while the geometry is valid for extraction
    std::int32_t everConfigured = 0; // set by every configuration call, never cleared
    // Per-run maps, valid only during a run (owned by the run's buffers).
    std::uint8_t *blockDirection = nullptr;    // blockColumns x blockRows
    std::uint8_t *blockRidgePeriod = nullptr;  // blockColumns x blockRows
    std::uint8_t *templateBuffer = nullptr;    // templateSize bytes
    SingularPoints singularPoints;
};

// The single extractor state of the process.
ExtractorState &Extractor();

}  // namespace tavrin
