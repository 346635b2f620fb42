// Smoothing along the ridges: every pixel becomes the weighted mean of an 11-pixel line
// segment centred on it and aligned with the local ridge direction.
#pragma once

#include <array>
#include <cstdint>

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// One line kernel: a centre weight and tap pairs; a pair's weight applies to both (dx, dy)
// and (-dx, -dy). Weights are in units of 1/10201 pixel area; every kernel totals 112211.
struct RidgeLineKernel {
    struct Tap {
        std::int8_t dx = 0, dy = 0;
        std::int32_t weight = 0;
    };
    std::int32_t centre = 0;
    std::int32_t pairCount = 0;
    std::array<Tap, 15> pairs{};
};

inline constexpr int kRidgeKernelCount = 120;    // one per direction code 0..119
inline constexpr int kRidgeKernelTotal = 112211; // 11 x 10201
inline constexpr int kRidgeKernelReach = 6;      // every tap lies within +-6 pixels

// The 120 kernels, indexed by direction code (1.5 degree steps).
const std::array<RidgeLineKernel, kRidgeKernelCount> &RidgeLineKernels();

// Smooths `image` in place. The direction of pixel (x, y) is the low 7 bits of
// directionCodes(x / cellSize, y / cellSize): cellSize 8 for the block map, 2 for the
// half-resolution pixel map. Code 127 gives the clipped 3 x 3 mean instead. Every output is
// computed from the values before the call.
// Working memory comes from scratch when given.
void SmoothAlongRidges(ByteMap image, ConstByteMap directionCodes, int cellSize, ScratchArena *scratch = nullptr);
// The same in a chosen form (both give the same bytes).
void SmoothAlongRidges(ByteMap image, ConstByteMap directionCodes, int cellSize, VectorForm form,
                       ScratchArena *scratch = nullptr);

}  // namespace tavrin
