#include "extract/BuildForegroundMask.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BoxMean.h"
#include "extract/MajorityFill.h"

namespace tavrin {
namespace {

struct Limits {
    int gradient;
    int brightness;
};

// Thresholds follow the overall brightness of the fingerprint area.
Limits LimitsForLevel(std::int64_t level) {
    if (level >= 200) return {3, 230};
    if (level >= 150) return {5, 180};
    if (level >= 100) return {10, 140};
    return {20, 120};
}

}  // namespace

void BuildForegroundMask(ConstByteMap image, ByteMap mask, ByteMap localMean, ScratchArena *scratch) {
    if (image.empty() || mask.width != image.width || mask.height != image.height) return;
    const int w = image.width;
    const int h = image.height;

    // Largest central difference across x or y; 0 on the outermost rows and columns.
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> gradient(scratch, image.size(), 0);
    for (int y = 1; y < h - 1; ++y) {
        const std::uint8_t *up = image.row(y - 1);
        const std::uint8_t *p = image.row(y);
        const std::uint8_t *down = image.row(y + 1);
        std::uint8_t *g = gradient.data() + static_cast<std::ptrdiff_t>(y) * w;
        int x = 1;
#if defined(__SSE2__)
        auto load = [](const std::uint8_t *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
        auto distance = [](__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); };
        for (; x + 16 <= w - 1; x += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(g + x),
                             _mm_max_epu8(distance(load(down + x), load(up + x)), distance(load(p + x + 1), load(p + x - 1))));
#endif
        for (; x < w - 1; ++x) {
            const int vertical = std::abs(down[x] - up[x]);
            const int horizontal = std::abs(p[x + 1] - p[x - 1]);
            g[x] = static_cast<std::uint8_t>(vertical > horizontal ? vertical : horizontal);
        }
    }
    // The mean gradient is collected in the mask itself (unless the mask is the image), which is
    // thresholded in place below.
    ScratchBuffer<std::uint8_t> ownGradientMean(scratch, mask.data == image.data ? image.size() : 0);
    std::uint8_t *gm = ownGradientMean.empty() ? mask.data : ownGradientMean.data();
    BoxMean(ConstByteMap(gradient.data(), w, h), ByteMap(gm, w, h), 5);
    const bool keepMean = localMean.width == w && localMean.height == h && localMean.data != image.data &&
                          localMean.data != mask.data;
    ScratchBuffer<std::uint8_t> own(scratch, keepMean ? 0 : image.size());
    std::uint8_t *brightness = keepMean ? localMean.data : own.data();
    BoxMean(image, ByteMap(brightness, w, h), 5);

    // Level of the fingerprint: mean grey of the textured or dark pixels. Row sums fit 32 bits.
    std::int64_t sum = 0, count = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *g = gm + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint8_t *b = brightness + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint8_t *p = image.row(y);
        std::uint32_t rowSum = 0, rowCount = 0;
        int x = 0;
#if defined(__SSE2__)
        // Sixteen at a time: the taken pixels and their grey sum by sums of absolute
        // differences (g >= 5: g - 4 saturating is nonzero; b <= 150: b - 150 saturating is 0).
        {
            const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi8(4), bound = _mm_set1_epi8(static_cast<char>(150));
            __m128i sums = zero, counts = zero;
            for (; x + 16 <= w; x += 16) {
                const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + x));
                const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
                const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x));
                const __m128i textured = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(gv, four), zero), _mm_set1_epi8(-1));
                const __m128i dark = _mm_cmpeq_epi8(_mm_subs_epu8(bv, bound), zero);
                const __m128i take = _mm_or_si128(textured, dark);
                sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(take, pv), zero));
                counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(take, _mm_set1_epi8(1)), zero));
            }
            rowSum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
            rowCount += static_cast<std::uint32_t>(_mm_cvtsi128_si32(counts) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts)));
        }
#endif
        for (; x < w; ++x) {
            const std::uint32_t take = (g[x] >= 5) | (b[x] <= 150);
            rowSum += take * p[x];
            rowCount += take;
        }
        sum += rowSum;
        count += rowCount;
    }
    const Limits limits = LimitsForLevel(sum / (count + 1));

    const std::uint8_t gradientLimit = static_cast<std::uint8_t>(limits.gradient);
    const std::uint8_t brightnessLimit = static_cast<std::uint8_t>(limits.brightness);
    std::uint8_t *m = mask.data;
    std::size_t i = 0;
#if defined(__SSE2__)
    {
        // g < 3, g <= gradientLimit and b > brightnessLimit as unsigned byte comparisons.
        const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
        const __m128i two = _mm_set1_epi8(2), gl = _mm_set1_epi8(static_cast<char>(gradientLimit));
        const __m128i bl = _mm_set1_epi8(static_cast<char>(brightnessLimit));
        for (; i + 16 <= image.size(); i += 16) {
            const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(gm + i));
            const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(brightness + i));
            const __m128i flat = _mm_cmpeq_epi8(_mm_subs_epu8(gv, two), zero);
            const __m128i smooth = _mm_cmpeq_epi8(_mm_subs_epu8(gv, gl), zero);
            const __m128i bright = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(bv, bl), zero), _mm_set1_epi8(-1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(m + i), _mm_and_si128(_mm_or_si128(flat, _mm_and_si128(smooth, bright)), one));
        }
    }
#endif
    for (; i < image.size(); ++i) {
        const std::uint8_t g = gm[i];
        m[i] = (g < 3) | ((g <= gradientLimit) & (brightness[i] > brightnessLimit));
    }
    MajorityFill(mask, 12);
}

}  // namespace tavrin
