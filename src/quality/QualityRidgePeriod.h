// Ridge period per 8 x 8 block of the rated image, measured like the extractor's but
// sampled round the block centres of the unpadded image.
#pragma once

#include <span>

#include "common/ByteMap.h"
#include "minutiae/SampleRidgeSignatures.h"

namespace tavrin {

// Signatures of every interior block with a direction class (0..7) in blockClasses: the
// anchor is the block centre (8 c + 4, 8 r + 4); a sample point is read at the linear
// position y * width + x of the image, skipped when that lies outside the image's bytes (a
// point past a row's end thus falls into the next row); a raw sample is the mean of the
// points read, or 255 when none was.
void SampleQualitySignatures(ConstByteMap image, ConstByteMap blockClasses, std::span<RidgeSignature> signatures);

// blockDirection is the coarse block direction map; periodBlocks (same grid) receives the
// low byte of every final period code (0, 40..200, 252..255). The gap filling never anchors
// an interpolation at block column 29 or block row 34.
void QualityRidgePeriod(ConstByteMap image, ConstByteMap blockDirection, ByteMap periodBlocks);

}  // namespace tavrin
