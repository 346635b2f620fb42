/*
 * Binarises the padded image in place: each step reads what the previous one left in the same
 * buffer, so the frame must come last to overwrite whatever the filter and vote left at the
 * border.
 */
#include "minutiae/BinariseRidges.h"

#include <algorithm>

#include "minutiae/DirectionalFilter.h"
#include "minutiae/MajorityVote.h"

namespace tavrin {
namespace {

constexpr int kFrame = 8;

// The outer 8 rows and columns become background.
void ApplyBackgroundFrame(ByteMap image) {
    const int w = image.width, h = image.height;
    for (int y = 0; y < h; ++y) {
        std::uint8_t *row = image.row(y);
        // At a height of 16 or less every row passes one of these tests, so the whole image
        // becomes valley.
        if (y < kFrame || y >= h - kFrame) {
            std::fill_n(row, w, kValleyPixel);
            continue;
        }
        // The clamps keep both fills inside narrow rows: at width 5 this one writes 5 pixels and
        // the next starts at 0, not -3.
        std::fill_n(row, std::min(kFrame, w), kValleyPixel);
        std::fill(row + std::max(0, w - kFrame), row + w, kValleyPixel);
    }
}

}  // namespace

void BinariseRidges(ByteMap paddedImage, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod, ScratchArena *scratch) {
    if (paddedImage.empty()) return;
    const VectorForm form = PreferredVectorForm();
    DirectionalFilter(paddedImage, pixelOrientation, blockRidgePeriod, form, scratch);
    MajorityVote(paddedImage, form, scratch);
    ApplyBackgroundFrame(paddedImage);
}

}  // namespace tavrin
