/*
 * Derives a ridge period code per block of the rated image. Directions are quantised into classes,
 * interior blocks with a class get a smoothed signature of grey means, and the signatures yield
 * period codes whose gaps are filled last. The order matters, as each stage reads what the one
 * before it wrote.
 */
#include "quality/QualityRidgePeriod.h"

#include <algorithm>
#include <vector>

#include "extract/QuantiseDirections.h"
#include "minutiae/FillPeriodGaps.h"
#include "minutiae/MeasureBlockPeriods.h"

namespace tavrin {
namespace {

// Fixed in the rating whatever the block grid.
constexpr int kNoAnchorColumn = 29;
constexpr int kNoAnchorRow = 34;

}  // namespace

void SampleQualitySignatures(ConstByteMap image, ConstByteMap blockClasses, std::span<RidgeSignature> signatures) {
    // Signatures are stored by block index, so the span needs room for the whole block grid,
    // border blocks included.
    if (image.empty() || blockClasses.empty() || signatures.size() < blockClasses.size()) return;
    const std::ptrdiff_t w = image.width;
    const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(image.size());
    for (int r = 1; r <= blockClasses.height - 2; ++r)
        for (int c = 1; c <= blockClasses.width - 2; ++c) {
            const int d = blockClasses.at(c, r);
            if (d >= kNoDirectionClass) continue;
            const std::ptrdiff_t x = 8 * c + 4, y = 8 * r + 4;
            const SignatureOffsets &offsets = RidgeSampleOffsets(d);
            std::array<int, kSignatureLength> raw{};
            for (int k = 0; k < kSignatureLength; ++k) {
                int sum = 0, count = 0;
                for (const SampleOffset &o : offsets[k]) {
                    // At width 100, block (1, 1) has its centre at (12, 12); an offset of dx = -13
                    // gives 1212 - 13 = 1199, the last pixel of row 11.
                    const std::ptrdiff_t p = (y + o.dy) * w + x + o.dx;
                    if (p < 0 || p >= total) continue;
                    sum += image[static_cast<std::size_t>(p)];
                    ++count;
                }
                raw[k] = count ? sum / count : 255;
            }
            signatures[static_cast<std::size_t>(r) * blockClasses.width + c] = SmoothSignature(raw);
        }
}

void QualityRidgePeriod(ConstByteMap image, ConstByteMap blockDirection, ByteMap periodBlocks) {
    if (periodBlocks.empty()) return;
    // Cleared before the size checks, so a missing image or a mismatched grid leaves zeros and not
    // old contents.
    std::fill_n(periodBlocks.data, periodBlocks.size(), std::uint8_t{0});
    if (image.empty() || blockDirection.width != periodBlocks.width || blockDirection.height != periodBlocks.height)
        return;
    // The quantising overwrites its map, so it works on a copy and the caller's block directions
    // stay as they were.
    std::vector<std::uint8_t> classes(blockDirection.data, blockDirection.data + blockDirection.size());
    const ByteMap classMap(classes.data(), blockDirection.width, blockDirection.height);
    QuantiseDirections(classMap);

    std::vector<RidgeSignature> signatures(classes.size());
    std::vector<std::int32_t> codes(classes.size(), 0);
    const Int32Map codeMap(codes.data(), classMap.width, classMap.height);
    SampleQualitySignatures(image, classMap, signatures);
    MeasureBlockPeriods(classMap, signatures, codeMap);
    PeriodFillOptions fill;
    fill.noAnchorColumn = kNoAnchorColumn;
    fill.noAnchorRow = kNoAnchorRow;
    FillPeriodGaps(codeMap, fill);
    // The mask maps a negative code to the top of the byte range, -1 to 255 for example.
    for (std::size_t i = 0; i < codes.size(); ++i) periodBlocks[i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
}

}  // namespace tavrin
