/*
 * Separates finger from background in a small grey image by local texture and brightness.
 * BuildFingerMask first median-filters its input in place, so the gradient, both local means and
 * the grey level all come from the filtered pixels. That grey level then picks, through
 * MaskThresholdsForLevel, the pair of limits that the final per-pixel test uses.
 */
#include "segment/FingerMask.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BoxMean.h"

namespace tavrin {

namespace {

// The median of nine values by the exchange network of 19 comparisons that leaves the middle
// value in p4 (min into the first, max into the second); the same for bytes or for sixteen
// bytes side by side.
template <class T, class Min, class Max>
T MedianOfNine(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8, Min lower, Max upper) {
    const auto sort = [&](T &a, T &b) {
        const T low = lower(a, b);
        b = upper(a, b);
        a = low;
    };
    sort(p1, p2);
    sort(p4, p5);
    sort(p7, p8);
    sort(p0, p1);
    sort(p3, p4);
    sort(p6, p7);
    sort(p1, p2);
    sort(p4, p5);
    sort(p7, p8);
    // By now each triple p0-p2, p3-p5 and p6-p8 is in ascending order. The next seven exchanges
    // leave the largest of the three minima in p6, the median of the three middles in p4 and the
    // smallest of the three maxima in p2.
    sort(p0, p3);
    sort(p5, p8);
    sort(p4, p7);
    sort(p3, p6);
    sort(p1, p4);
    sort(p2, p5);
    sort(p4, p7);
    // The median of p6, p4 and p2 is the median of all nine.
    sort(p4, p2);
    sort(p6, p4);
    sort(p4, p2);
    return p4;
}

// Larger of the central differences across and down; 0 on the outer rows and columns.
void Gradient(ConstByteMap image, ByteMap gradient) {
    const int w = image.width, h = image.height;
    std::fill(gradient.data, gradient.data + gradient.size(), std::uint8_t{0});
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int across = std::abs(image.at(x + 1, y) - image.at(x - 1, y));
            const int down = std::abs(image.at(x, y + 1) - image.at(x, y - 1));
            gradient.at(x, y) = static_cast<std::uint8_t>(std::max(across, down));
        }
    }
}

}  // namespace

void MedianFilter3x3(ByteMap image) {
    const int w = image.width, h = image.height;
    if (w < 3 || h < 3) return;
    // Neighbours are read from this copy, since the row above and the pixels to the left are
    // already overwritten in the image.
    const std::vector<std::uint8_t> original(image.data, image.data + image.size());
    const ConstByteMap src(original.data(), w, h);
    for (int y = 1; y < h - 1; ++y) {
        const std::uint8_t *up = src.row(y - 1), *mid = src.row(y), *down = src.row(y + 1);
        std::uint8_t *dst = image.row(y);
        int x = 1;
#if defined(__SSE2__)
        const auto at = [](const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
        // The loads at x + 1 reach column x + 16, which must be at most w - 1. With w = 20 one
        // block fills columns 1 to 16 and the scalar loop does 17 and 18.
        for (; x + 16 <= w - 1; x += 16) {
            const __m128i m = MedianOfNine(at(up + x - 1), at(up + x), at(up + x + 1), at(mid + x - 1), at(mid + x), at(mid + x + 1),
                                           at(down + x - 1), at(down + x), at(down + x + 1),
                                           [](__m128i a, __m128i b) { return _mm_min_epu8(a, b); },
                                           [](__m128i a, __m128i b) { return _mm_max_epu8(a, b); });
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), m);
        }
#endif
        const auto lower = [](std::uint8_t a, std::uint8_t b) { return std::min(a, b); };
        const auto upper = [](std::uint8_t a, std::uint8_t b) { return std::max(a, b); };
        for (; x < w - 1; ++x)
            dst[x] = MedianOfNine(up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x], mid[x + 1], down[x - 1], down[x], down[x + 1],
                                  lower, upper);
    }
}

MaskThresholds MaskThresholdsForLevel(int level) {
    if (level >= 200) return {5, 230};
    if (level >= 150) return {7, 180};
    if (level >= 100) return {10, 140};
    return {20, 120};
}

void BuildFingerMask(ByteMap reduced, ByteMap mask) {
    const int w = reduced.width, h = reduced.height;
    const std::size_t n = reduced.size();
    MedianFilter3x3(reduced);

    std::vector<std::uint8_t> gradient(n), meanGradient(n), meanGrey(n);
    Gradient(reduced, ByteMap(gradient.data(), w, h));
    BoxMean(ConstByteMap(gradient.data(), w, h), ByteMap(meanGradient.data(), w, h), 5);
    BoxMean(reduced, ByteMap(meanGrey.data(), w, h), 1);

    // Grey level of the pixels that look like finger: textured or dark.
    std::int64_t sum = 0, count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (meanGradient[i] >= 5 || meanGrey[i] < 151) {
            sum += reduced.data[i];
            ++count;
        }
    }
    // The + 1 keeps the division defined when no pixel qualified; the level is then 0, the limits
    // are {20, 120} and the whole mask becomes 0.
    const MaskThresholds t = MaskThresholdsForLevel(static_cast<int>(sum / (count + 1)));

    // At level 160 the limits are {7, 180}: means of 7 and 181 give 0, means of 7 and 180 give
    // 255.
    for (std::size_t i = 0; i < n; ++i)
        mask.data[i] = (meanGradient[i] <= t.gradient && meanGrey[i] > t.grey) ? 0 : 255;
}

}  // namespace tavrin
