// The extractor's module-wide state: the geometry of the configured image, the template
// capacity, and the per-run maps the stages share. Only one extraction runs at a time.
#pragma once

#include <cstdint>

#include "common/ScratchArena.h"

namespace tavrin {

// Singular points in padded full-resolution pixels (even values); a point is present when
// both its column and row are nonzero.
struct SingularPoints {
    std::int32_t coreColumn = 0, coreRow = 0;
    std::int32_t coreDirection = 0;  // 0..239 in steps of 1.5 degrees
    std::int32_t oppositeCoreColumn = 0, oppositeCoreRow = 0;
    std::int32_t leftDeltaColumn = 0, leftDeltaRow = 0;
    std::int32_t rightDeltaColumn = 0, rightDeltaRow = 0;

    bool HasCore() const { return coreColumn != 0 && coreRow != 0; }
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

// Largest side the extractor accepts. Template headers keep the reference point as a signed
// 16-bit value, and every buffer size of a run must stay far from 32-bit overflow.
constexpr std::int32_t kMaxImageSide = 32767;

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
    // Working memory of the runs, kept between them (a copied state starts without any).
    ScratchArena scratch;
};

// The single extractor state of the process.
ExtractorState &Extractor();

// Results of the configuration.
constexpr std::int32_t kConfigureOk = 0;
constexpr std::int32_t kConfigureAlreadyConfigured = -1;  // nothing changed
constexpr std::int32_t kConfigureBadSize = -2;            // width or height outside 1..kMaxImageSide

// Configures the state for width x height images and a template capacity of 256, 600 or
// (any other value) 400 bytes. Marks the state as ever configured in every case; refuses to
// touch a configured state. A width or height outside 1..kMaxImageSide leaves the state
// unconfigured, so that a later run fails instead of working on a nonsense geometry.
std::int32_t ConfigureExtractor(ExtractorState &state, std::int32_t width, std::int32_t height,
                                std::int32_t resolution, std::int32_t capacity);

// Returns the state to unconfigured, so that the next configuration takes effect.
void ReleaseExtractor(ExtractorState &state);

}  // namespace tavrin
