#include "extract/PrepareImage.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BoxMean.h"
#include "common/RowSums.h"
#include "extract/BuildForegroundMask.h"
#include "extract/NormaliseContrast.h"

namespace tavrin {

void PrepareImage(ByteMap image, ByteMap foregroundMask, const ExtractionGeometry &geometry, ScratchArena *scratch) {
    if (image.empty() || image.width != geometry.width || image.height != geometry.height ||
        foregroundMask.width != geometry.halfWidth() || foregroundMask.height != geometry.halfHeight())
        return;
    const int w = image.width;
    const int h = image.height;

    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> smoothed(scratch, image.size()), mask(scratch, image.size()), normalised(scratch, image.size()),
        mean(scratch, image.size());
    ByteMap smoothedMap(smoothed.data(), w, h), maskMap(mask.data(), w, h), normalisedMap(normalised.data(), w, h);
    ByteMap meanMap(mean.data(), w, h);  // the 11 x 11 mean serves the mask and the normalisation

    const VectorForm form = PreferredVectorForm();
    BoxMean(image, smoothedMap, 1, form, scratch);
    BuildForegroundMask(smoothedMap, maskMap, meanMap, scratch, form);

    // Even rows and columns of the mask, placed where the padded frame puts them.
    const int left = geometry.padLeft / 2;
    const int top = geometry.padTop / 2;
    for (int y = 0; y < h; y += 2) {
        const std::uint8_t *m = maskMap.row(y);
        std::uint8_t *f = foregroundMask.row(top + y / 2) + left;
        int x = 0;
#if defined(__SSE2__)
        const __m128i even = _mm_set1_epi16(0x00FF);
        for (; x + 32 <= w; x += 32) {
            const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m + x)), even);
            const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m + x + 16)), even);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(f + x / 2), _mm_packus_epi16(a, b));
        }
#endif
        for (; x < w; x += 2) f[x / 2] = m[x];
    }

    NormaliseContrast(normalisedMap, smoothedMap, maskMap, meanMap, scratch, form);

    // The normalised image is 248 wherever the mask is background, and so is the 3 x 3 mean of
    // a window that holds no fingerprint pixel: only the columns within one of a fingerprint
    // pixel of the row or its neighbours are averaged.
    ScratchBuffer<ColumnSpan> fingerprint(scratch, static_cast<std::size_t>(h)), near(scratch, static_cast<std::size_t>(h));
    FindSpans(maskMap, 0, true, fingerprint.data());
    for (int y = 0; y < h; ++y) {
        int begin = w, end = 0;
        for (int j = std::max(0, y - 1); j <= std::min(h - 1, y + 1); ++j) {
            const ColumnSpan s = fingerprint[static_cast<std::size_t>(j)];
            if (s.empty()) continue;
            begin = std::min(begin, s.begin - 1);
            end = std::max(end, s.end + 1);
        }
        near[static_cast<std::size_t>(y)] = begin < end ? ColumnSpan{std::max(0, begin), std::min(w, end)} : ColumnSpan{};
    }
    BoxMeanOfSpans(normalisedMap, image, 1, near.data(), form, scratch);
    for (int y = 0; y < h; ++y) {
        const ColumnSpan s = near[static_cast<std::size_t>(y)];
        std::uint8_t *o = image.row(y);
        std::fill(o, o + s.begin, std::uint8_t{248});
        std::fill(o + std::max(s.begin, s.end), o + w, std::uint8_t{248});
    }
}

}  // namespace tavrin
