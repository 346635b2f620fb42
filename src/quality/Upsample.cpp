/*
 * Enlarges a byte map by whole factors, either written out in full by Upsample or looked up on
 * demand by UpsampledView, whose column table and row factor give the same values.
 */
#include "quality/Upsample.h"

#include <algorithm>

namespace tavrin {

void Upsample(ConstByteMap source, ByteMap target) {
    if (target.empty()) return;
    std::fill_n(target.data, target.size(), std::uint8_t{0});
    if (source.empty()) return;
    const int fx = target.width / source.width, fy = target.height / source.height;
    if (fx == 0 || fy == 0) return;
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t *s = source.row(y);
        std::uint8_t *first = target.row(y * fy);
        for (int x = 0; x < source.width; ++x) std::fill_n(first + x * fx, fx, s[x]);
        // The block's other fy - 1 rows are copies of its first.
        for (int k = 1; k < fy; ++k) std::copy_n(first, source.width * fx, target.row(y * fy + k));
    }
}

UpsampledView::UpsampledView(ConstByteMap source, int targetWidth, int targetHeight)
    : source_(source), column_(static_cast<std::size_t>(std::max(targetWidth, 0)), -1) {
    if (source.empty() || targetWidth <= 0 || targetHeight <= 0) return;
    const int fx = targetWidth / source.width;
    fy_ = targetHeight / source.height;
    // A zero factor on either axis makes the whole view read as 0, just as Upsample leaves its
    // target.
    if (fx == 0) fy_ = 0;
    if (fy_ == 0) return;
    for (int x = 0; x < source.width * fx; ++x) column_[x] = x / fx;
}

}  // namespace tavrin
