// Pixel offsets of the ridge-period signature: for each direction class, 24 samples across
// the ridges, each made of 8 pixels along the ridge direction.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin {

inline constexpr int kSignatureLength = 24;  // samples across the ridges
inline constexpr int kSignatureSteps = 8;    // pixels along the ridge per sample
inline constexpr int kDirectionClasses = 8;  // class 8 means no direction

struct SampleOffset {
    std::int8_t dx = 0, dy = 0;
};

using SignatureOffsets = std::array<std::array<SampleOffset, kSignatureSteps>, kSignatureLength>;

// Offsets from the block's anchor pixel, [sample][step], for class 0..7.
const SignatureOffsets &RidgeSampleOffsets(int directionClass);

// Smallest and largest offsets over every class: the reach of the sampling.
inline constexpr int kSampleMinOffset = -13;
inline constexpr int kSampleMaxOffset = 12;

}  // namespace tavrin
