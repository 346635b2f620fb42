// Grey-level profiles across the ridges of every block, the input of the period measure.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "minutiae/RidgeSampleOffsets.h"

namespace tavrin {

inline constexpr std::uint8_t kNoDirectionClass = 8;

// 24 samples across the ridges after 3-point smoothing.
struct RidgeSignature {
    std::array<std::uint8_t, kSignatureLength> sample{};
};

// Anchor pixel of block index `block` along an axis of `blocks` blocks: the block centre,
// moved one pixel inwards on the first and last interior blocks so that the sampling
// stays inside the image.
int SignatureAnchor(int block, int blocks);

// Fills signatures[row * columns + column] for every interior block whose class in
// blockClasses (one byte per block, 0..7, 8 or more = none) is a direction; the other
// entries are left as they are. signatures must hold blockClasses.size() entries. Points
// that would fall outside the image (only on images too small for the sampling reach) are
// read at the nearest pixel inside it. Working memory comes from scratch when given.
void SampleRidgeSignatures(ConstByteMap image, ConstByteMap blockClasses, std::span<RidgeSignature> signatures,
                           ScratchArena *scratch = nullptr);

// Raw samples (mean of 8 pixels) into the stored signature (3-point smoothing).
RidgeSignature SmoothSignature(const std::array<int, kSignatureLength> &raw);

}  // namespace tavrin
