/*
 * Turns the padded image and the block directions into one period byte per block. Signatures
 * sampled per block are measured into signed codes, whose gaps are filled from neighbouring blocks
 * before the codes are narrowed to bytes.
 */
#include "minutiae/EstimateRidgePeriod.h"

#include <algorithm>

#include "minutiae/MeasureBlockPeriods.h"
#include "minutiae/SampleRidgeSignatures.h"

namespace tavrin {

void EstimateRidgePeriod(ConstByteMap paddedImage, ConstByteMap blockDirection, ByteMap blockRidgePeriod,
                         const PeriodFillOptions &options, ScratchArena *scratch) {
    if (blockRidgePeriod.empty()) return;
    // Cleared before the size checks, so an empty image or a size mismatch leaves 0 in every
    // block.
    std::fill_n(blockRidgePeriod.data, blockRidgePeriod.size(), std::uint8_t{0});
    if (paddedImage.empty() || blockDirection.width != blockRidgePeriod.width ||
        blockDirection.height != blockRidgePeriod.height)
        return;

    const ScratchScope scope(scratch);
    ScratchBuffer<RidgeSignature> signatures(scratch, blockDirection.size(), RidgeSignature{});
    ScratchBuffer<std::int32_t> codes(scratch, blockDirection.size(), 0);
    Int32Map codeMap(codes.data(), blockDirection.width, blockDirection.height);
    const std::span<RidgeSignature> signatureSpan(signatures.data(), signatures.size());

    SampleRidgeSignatures(paddedImage, blockDirection, signatureSpan, scratch);
    MeasureBlockPeriods(blockDirection, signatureSpan, codeMap, scratch);
    FillPeriodGaps(codeMap, options, scratch);
    // The low byte keeps negative codes apart from periods: -1 becomes 255 and -4 becomes 252.
    for (std::size_t i = 0; i < codes.size(); ++i) blockRidgePeriod[i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
}

}  // namespace tavrin
