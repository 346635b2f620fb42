/*
 * Separates a fingerprint from its background by local texture and brightness. It averages a
 * gradient map and the image itself, derives an overall grey level from the textured or dark
 * pixels, and picks its thresholds from that level. The mask gets 1 where a pixel looks like
 * background and 0 elsewhere, and then goes through MajorityFill. Each pixel loop runs in up to
 * three stages, 32 pixels, 16 pixels and single ones, each resuming where the previous stopped, so
 * all three must apply the same conditions.
 */
#include "extract/BuildForegroundMask.h"

#include <algorithm>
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

// Upper bound for the mean gradient and lower bound for the mean brightness of a pixel that counts
// as smooth bright background.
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

#if TAVRIN_HAS_WIDE
// The loops below, 32 pixels at a time; each returns where it stopped.

TAVRIN_WIDE int GradientWide(const std::uint8_t *up, const std::uint8_t *p, const std::uint8_t *down, std::uint8_t *g, int x,
                             int end) {
    auto load = [](const std::uint8_t *q) { return reinterpret_cast<const __m256i *>(q); };
    for (; x + 32 <= end; x += 32) {
        const __m256i u = _mm256_loadu_si256(load(up + x)), d = _mm256_loadu_si256(load(down + x));
        const __m256i l = _mm256_loadu_si256(load(p + x - 1)), r = _mm256_loadu_si256(load(p + x + 1));
        // One of the two saturating subtractions is always 0, so OR yields the absolute
        // difference: 10 and 14 give 4 | 0 = 4.
        const __m256i vertical = _mm256_or_si256(_mm256_subs_epu8(d, u), _mm256_subs_epu8(u, d));
        const __m256i horizontal = _mm256_or_si256(_mm256_subs_epu8(r, l), _mm256_subs_epu8(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(g + x), _mm256_max_epu8(vertical, horizontal));
    }
    return x;
}

TAVRIN_WIDE int LevelSumsWide(const std::uint8_t *g, const std::uint8_t *b, const std::uint8_t *p, int w, std::uint32_t &sum,
                              std::uint32_t &count) {
    const __m256i zero = _mm256_setzero_si256(), four = _mm256_set1_epi8(4), bound = _mm256_set1_epi8(static_cast<char>(150));
    __m256i sums = zero, counts = zero;
    int x = 0;
    auto load = [](const std::uint8_t *q) { return reinterpret_cast<const __m256i *>(q); };
    for (; x + 32 <= w; x += 32) {
        const __m256i gv = _mm256_loadu_si256(load(g + x)), bv = _mm256_loadu_si256(load(b + x));
        const __m256i pv = _mm256_loadu_si256(load(p + x));
        const __m256i flat = _mm256_cmpeq_epi8(_mm256_subs_epu8(gv, four), zero);  // g < 5
        const __m256i dark = _mm256_cmpeq_epi8(_mm256_subs_epu8(bv, bound), zero);  // b <= 150
        // Marks pixels that are flat and not dark, the exact opposite of those the level counts;
        // the andnot below therefore keeps the wanted ones.
        const __m256i skip = _mm256_andnot_si256(dark, flat);
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_andnot_si256(skip, pv), zero));
        counts = _mm256_add_epi64(counts, _mm256_sad_epu8(_mm256_andnot_si256(skip, _mm256_set1_epi8(1)), zero));
    }
    // The sums of absolute differences leave four 64-bit partial totals. The upper half is added
    // to the lower, then the two remaining totals are added together.
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const __m128i c = _mm_add_epi64(_mm256_castsi256_si128(counts), _mm256_extracti128_si256(counts, 1));
    sum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
    count += static_cast<std::uint32_t>(_mm_cvtsi128_si32(c) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(c, c)));
    return x;
}

// Treats the images as one run of n bytes, ignoring row ends. gm and m may be the same buffer,
// because each block is loaded before its result is stored.
TAVRIN_WIDE std::size_t ThresholdWide(const std::uint8_t *gm, const std::uint8_t *brightness, std::uint8_t *m, std::size_t n,
                                      std::uint8_t gradientLimit, std::uint8_t brightnessLimit) {
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    const __m256i gl = _mm256_set1_epi8(static_cast<char>(gradientLimit));
    const __m256i bl = _mm256_set1_epi8(static_cast<char>(brightnessLimit));
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i gv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(gm + i));
        const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(brightness + i));
        const __m256i flat = _mm256_cmpeq_epi8(_mm256_subs_epu8(gv, two), zero);
        const __m256i smooth = _mm256_cmpeq_epi8(_mm256_subs_epu8(gv, gl), zero);
        const __m256i dim = _mm256_cmpeq_epi8(_mm256_subs_epu8(bv, bl), zero);
        // A pixel gets 1 if its gradient is below 3, or if it is within the gradient limit and
        // brighter than the brightness limit. The final AND turns the 0xFF of the comparisons into
        // 1.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(m + i), _mm256_and_si256(_mm256_or_si256(flat, _mm256_andnot_si256(dim, smooth)), one));
    }
    return i;
}
#endif

}  // namespace

// Leaves the choice of vector width to PreferredVectorForm.
void BuildForegroundMask(ConstByteMap image, ByteMap mask, ByteMap localMean, ScratchArena *scratch) {
    BuildForegroundMask(image, mask, localMean, scratch, PreferredVectorForm());
}

// localMean is an optional second result: it receives the averaged brightness if it has the
// image's size and shares its start with neither the image nor the mask. A mask of another size,
// or an empty image, returns with nothing written.
void BuildForegroundMask(ConstByteMap image, ByteMap mask, ByteMap localMean, ScratchArena *scratch, VectorForm form) {
    if (image.empty() || mask.width != image.width || mask.height != image.height) return;
    // Asking for the wide form is not enough; the machine must support it as well, otherwise the
    // narrower loops do all the work.
    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
    const int w = image.width;
    const int h = image.height;

    // Largest central difference across x or y; 0 on the outermost rows and columns.
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> gradient(scratch, image.size());
    for (int y = 0; y < h; ++y) {
        std::uint8_t *g = gradient.data() + static_cast<std::ptrdiff_t>(y) * w;
        // The first and last rows lack a neighbour above or below, so reading one would leave the
        // image.
        if (y == 0 || y == h - 1) {
            std::fill(g, g + w, std::uint8_t{0});
            continue;
        }
        const std::uint8_t *up = image.row(y - 1);
        const std::uint8_t *p = image.row(y);
        const std::uint8_t *down = image.row(y + 1);
        g[0] = g[w - 1] = 0;
        // With w = 60 the wide loop covers x = 1 to 32, the 16-pixel loop 33 to 48 and the plain
        // loop 49 to 58.
        int x = 1;
#if TAVRIN_HAS_WIDE
        if (wide) x = GradientWide(up, p, down, g, x, w - 1);
#endif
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
    // When mask and image share memory, the gradient mean needs a buffer of its own, because the
    // image is still read for the brightness mean and for the level.
    std::uint8_t *gm = ownGradientMean.empty() ? mask.data : ownGradientMean.data();
    BoxMean(ConstByteMap(gradient.data(), w, h), ByteMap(gm, w, h), 5, form, scratch);
    // The mask may hold the gradient mean by now and the image is still needed, so neither may
    // receive the brightness mean.
    const bool keepMean = localMean.width == w && localMean.height == h && localMean.data != image.data &&
                          localMean.data != mask.data;
    ScratchBuffer<std::uint8_t> own(scratch, keepMean ? 0 : image.size());
    std::uint8_t *brightness = keepMean ? localMean.data : own.data();
    BoxMean(image, ByteMap(brightness, w, h), 5, form, scratch);

    // Level of the fingerprint: mean grey of the textured or dark pixels. Row sums fit 32 bits.
    std::int64_t sum = 0, count = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *g = gm + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint8_t *b = brightness + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint8_t *p = image.row(y);
        std::uint32_t rowSum = 0, rowCount = 0;
        int x = 0;
#if TAVRIN_HAS_WIDE
        if (wide) x = LevelSumsWide(g, b, p, w, rowSum, rowCount);
#endif
#if defined(__SSE2__)
        // Sixteen at a time: the taken pixels and their grey sum by sums of absolute
        // differences (g >= 5: g - 4 saturating is nonzero; b <= 150: b - 150 saturating is 0).
        {
            // SSE2 compares bytes only as signed for order, which would misjudge values above 127.
            // Saturating subtraction followed by a test for 0 gives the unsigned comparison
            // instead.
            const __m128i zero = _mm_setzero_si128(), four = _mm_set1_epi8(4), bound = _mm_set1_epi8(static_cast<char>(150));
            __m128i sums = zero, counts = zero;
            for (; x + 16 <= w; x += 16) {
                const __m128i gv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g + x));
                const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
                const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x));
                const __m128i textured = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(gv, four), zero), _mm_set1_epi8(-1));
                const __m128i dark = _mm_cmpeq_epi8(_mm_subs_epu8(bv, bound), zero);
                const __m128i take = _mm_or_si128(textured, dark);
                // Against zero, the sum of absolute differences is simply the sum of the bytes,
                // gathered in two 64-bit halves. Masking with 1 makes the same step count the
                // pixels.
                sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(take, pv), zero));
                counts = _mm_add_epi64(counts, _mm_sad_epu8(_mm_and_si128(take, _mm_set1_epi8(1)), zero));
            }
            rowSum += static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
            rowCount += static_cast<std::uint32_t>(_mm_cvtsi128_si32(counts) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts)));
        }
#endif
        for (; x < w; ++x) {
            // The condition becomes 0 or 1 and serves as a factor, so there is no branch. Gradient
            // 2 with brightness 140 is taken as dark; gradient 2 with brightness 200 is left out.
            const std::uint32_t take = (g[x] >= 5) | (b[x] <= 150);
            rowSum += take * p[x];
            rowCount += take;
        }
        sum += rowSum;
        count += rowCount;
    }
    // Adding 1 avoids a division by zero: with no pixel taken the level is 0 and the limits are
    // {20, 120}. It also lowers small averages a little, as 100 pixels of grey 200 give 20000 /
    // 101 = 198 and so {5, 180}.
    const Limits limits = LimitsForLevel(sum / (count + 1));

    const std::uint8_t gradientLimit = static_cast<std::uint8_t>(limits.gradient);
    const std::uint8_t brightnessLimit = static_cast<std::uint8_t>(limits.brightness);
    std::uint8_t *m = mask.data;
    std::size_t i = 0;
#if TAVRIN_HAS_WIDE
    if (wide) i = ThresholdWide(gm, brightness, m, image.size(), gradientLimit, brightnessLimit);
#endif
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
            // Inverts the test for brightness at or below the limit, so a pixel exactly at the
            // limit does not count as bright.
            const __m128i bright = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(bv, bl), zero), _mm_set1_epi8(-1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(m + i), _mm_and_si128(_mm_or_si128(flat, _mm_and_si128(smooth, bright)), one));
        }
    }
#endif
    for (; i < image.size(); ++i) {
        // The gradient is read before m[i] is written, since both are usually the same byte.
        const std::uint8_t g = gm[i];
        m[i] = (g < 3) | ((g <= gradientLimit) & (brightness[i] > brightnessLimit));
    }
    // Has to come after the loops above, because until they end part of the mask buffer can still
    // hold gradient means instead of 0 and 1.
    MajorityFill(mask, 12, form, scratch);
}

}  // namespace tavrin
