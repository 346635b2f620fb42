#include "extract/NormaliseContrast.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BoxMean.h"
#include "common/ExactDivide.h"
#include "common/WideVectors.h"

namespace tavrin {

namespace {

#if TAVRIN_HAS_WIDE

// Truncated quotients of eight targets below 2^15 by eight divisors 1 .. 255 through single
// precision: a quotient that is not whole lies at least 1/255 from the next integer, and the
// rounded quotient of numbers below 2^15 is off by less than 2^-9, so it truncates to the
// same integer.
TAVRIN_WIDE __m256i QuotientsEight(__m128i target, __m128i divisor) {
    const __m256 t = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(target));
    const __m256 d = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(divisor));
    return _mm256_cvttps_epi32(_mm256_div_ps(t, d));
}

// The 128-bit loop below in 256-bit lanes: sixteen pixels in 16-bit lanes per step, with the
// quotient q = min(127, |v - m| * 120 / s) of that loop by division.
TAVRIN_WIDE __m256i NormaliseSixteen(__m256i v, __m256i m, __m256i s, __m256i bg) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i d = _mm256_sub_epi16(v, m);
    const __m256i target = _mm256_mullo_epi16(_mm256_abs_epi16(d), _mm256_set1_epi16(120));
    const __m256i divisor = _mm256_max_epi16(s, _mm256_set1_epi16(1));  // no spread: decided below
    const __m256i low = QuotientsEight(_mm256_castsi256_si128(target), _mm256_castsi256_si128(divisor));
    const __m256i high = QuotientsEight(_mm256_extracti128_si256(target, 1), _mm256_extracti128_si256(divisor, 1));
    const __m256i q = _mm256_min_epi16(_mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8), _mm256_set1_epi16(127));
    const __m256i signedQ = _mm256_sign_epi16(q, _mm256_or_si256(d, _mm256_set1_epi16(1)));  // -q where d < 0
    const __m256i scaled =
        _mm256_max_epi16(_mm256_min_epi16(_mm256_add_epi16(_mm256_set1_epi16(128), signedQ), _mm256_set1_epi16(248)),
                         _mm256_set1_epi16(8));
    const __m256i bright = _mm256_cmpgt_epi16(v, _mm256_add_epi16(m, _mm256_set1_epi16(10)));
    const __m256i flat = _mm256_blendv_epi8(_mm256_set1_epi16(8), _mm256_set1_epi16(248), bright);
    const __m256i fore = _mm256_blendv_epi8(scaled, flat, _mm256_cmpeq_epi16(s, zero));
    return _mm256_blendv_epi8(_mm256_set1_epi16(248), fore, _mm256_cmpeq_epi16(bg, zero));
}

TAVRIN_WIDE std::size_t NormaliseWide(const std::uint8_t *grey, const std::uint8_t *mean, const std::uint8_t *spread,
                                      const std::uint8_t *background, std::uint8_t *result, std::size_t n) {
    std::size_t i = 0;
    auto widen = [](const std::uint8_t *p, std::size_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
    };
    for (; i + 16 <= n; i += 16) {
        const __m256i v = _mm256_cvtepu8_epi16(widen(grey, i)), m = _mm256_cvtepu8_epi16(widen(mean, i));
        const __m256i s = _mm256_cvtepu8_epi16(widen(spread, i)), bg = _mm256_cvtepu8_epi16(widen(background, i));
        const __m256i r = NormaliseSixteen(v, m, s, bg);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(result + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
    }
    return i;
}
#endif

// |I - m| * 120 <= 30600, so a reciprocal per spread value divides exactly: ceil(2^32 / s), as
// ExactDivider has it.
static_assert(ExactDivider::Exact(255 * 120, 255));
constexpr std::array<std::uint32_t, 256> kReciprocals = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint64_t s = 2; s < t.size(); ++s) t[s] = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + s - 1) / s);
    return t;
}();

// The normalised values of n pixels in a row, in the chosen form.
void NormalisePixels(const std::uint8_t *grey, const std::uint8_t *mean, const std::uint8_t *spreadOf,
                     const std::uint8_t *background, std::uint8_t *result, std::size_t n, [[maybe_unused]] bool wide) {
    std::size_t i = 0;
#if TAVRIN_HAS_WIDE
    if (wide) i = NormaliseWide(grey, mean, spreadOf, background, result, n);
#endif
#if defined(__SSE2__)
    // Eight pixels at a time in 16-bit lanes. The quotient |v - m| * 120 / s is found bit by
    // bit as the largest q <= 127 with q * s <= |v - m| * 120; every quotient from 121 on
    // clamps to the same output, so it equals the truncated division wherever that matters.
    const __m128i zero = _mm_setzero_si128();
    const __m128i c120 = _mm_set1_epi16(120), c128 = _mm_set1_epi16(128), c10 = _mm_set1_epi16(10);
    const __m128i low = _mm_set1_epi16(8), high = _mm_set1_epi16(248);
    auto eight = [&](__m128i v, __m128i m, __m128i s, __m128i bg) {
        const __m128i d = _mm_sub_epi16(v, m);
        const __m128i target = _mm_mullo_epi16(_mm_max_epi16(d, _mm_sub_epi16(zero, d)), c120);
        __m128i q = zero;
        for (int bit = 64; bit >= 1; bit >>= 1) {
            const __m128i b = _mm_set1_epi16(static_cast<short>(bit));
            const __m128i over = _mm_cmpgt_epi16(_mm_mullo_epi16(_mm_or_si128(q, b), s), target);
            q = _mm_or_si128(q, _mm_andnot_si128(over, b));
        }
        const __m128i negative = _mm_cmpgt_epi16(zero, d);
        const __m128i signedQ = _mm_sub_epi16(_mm_xor_si128(q, negative), negative);
        const __m128i scaled = _mm_max_epi16(_mm_min_epi16(_mm_add_epi16(c128, signedQ), high), low);
        const __m128i flat = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi16(v, _mm_add_epi16(m, c10)), high),
                                          _mm_andnot_si128(_mm_cmpgt_epi16(v, _mm_add_epi16(m, c10)), low));
        const __m128i noSpread = _mm_cmpeq_epi16(s, zero);
        const __m128i fore = _mm_or_si128(_mm_and_si128(noSpread, flat), _mm_andnot_si128(noSpread, scaled));
        const __m128i isBackground = _mm_cmpeq_epi16(_mm_cmpeq_epi16(bg, zero), zero);
        return _mm_or_si128(_mm_and_si128(isBackground, high), _mm_andnot_si128(isBackground, fore));
    };
    auto load = [](const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load(grey + i), m = load(mean + i), s = load(spreadOf + i), bg = load(background + i);
        const __m128i lo = eight(_mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(m, zero), _mm_unpacklo_epi8(s, zero),
                                 _mm_unpacklo_epi8(bg, zero));
        const __m128i hi = eight(_mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(m, zero), _mm_unpackhi_epi8(s, zero),
                                 _mm_unpackhi_epi8(bg, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(result + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        if (background[i] != 0) {
            result[i] = 248;
            continue;
        }
        const int v = grey[i];
        const int m = mean[i];
        const int s = spreadOf[i];
        if (s == 0) {
            result[i] = v > m + 10 ? 248 : 8;
            continue;
        }
        // (v - m) * 120 / s, truncated toward zero: the quotient of the magnitude, signed.
        const std::uint32_t magnitude = static_cast<std::uint32_t>(std::abs(v - m) * 120);
        const int quotient = s == 1 ? static_cast<int>(magnitude)
                                    : static_cast<int>((static_cast<std::uint64_t>(magnitude) * kReciprocals[s]) >> 32);
        int scaled = (v < m ? -quotient : quotient) + 128;
        if (scaled < 8) scaled = 8;
        if (scaled > 248) scaled = 248;
        result[i] = static_cast<std::uint8_t>(scaled);
    }
}

}  // namespace

void NormaliseContrast(ByteMap out, ConstByteMap image, ConstByteMap mask, ConstByteMap localMean, ScratchArena *scratch) {
    NormaliseContrast(out, image, mask, localMean, scratch, PreferredVectorForm());
}

void NormaliseContrast(ByteMap out, ConstByteMap image, ConstByteMap mask, ConstByteMap localMean, ScratchArena *scratch,
                       VectorForm form) {
    if (image.empty() || out.width != image.width || out.height != image.height || mask.width != image.width ||
        mask.height != image.height || out.data == image.data)
        return;
    const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
    const int w = image.width;
    const int h = image.height;
    const std::size_t n = image.size();
    constexpr int kRadius = 5;  // 11 x 11 windows

    const bool given = localMean.width == w && localMean.height == h;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> own(scratch, given ? 0 : n), spread(scratch, n);
    if (!given) BoxMean(image, ByteMap(own.data(), w, h), kRadius, form, scratch);  // 11 x 11 local mean
    const std::uint8_t *mean = given ? localMean.data : own.data();

    // Background pixels become 248 whatever their surroundings, so the spread is needed only
    // along the rows' runs from their first to their last fingerprint pixel, widened to whole
    // blocks of sixteen (whose extra pixels are background too).
    ScratchBuffer<ColumnSpan> spans(scratch, static_cast<std::size_t>(h));
    FindSpans(mask, 0, true, spans.data());
    for (ColumnSpan &s : spans) {
        if (s.empty()) continue;
        const int length = std::min(w, RoundUp16(s.end - s.begin));
        s.begin = std::min(s.begin, w - length);
        s.end = s.begin + length;
    }
    const SpanExtent e = ExtentOfSpans(spans.data(), w, h, kRadius);

    if (!e.empty()) {
        // The local mean absolute deviation, from the deviations of the pixels the windows
        // along the spans cover. They are collected in the output, unless it is also an input.
        const bool outFree = out.data != mask.data && out.data != mean;
        ScratchBuffer<std::uint8_t> ownDeviation(scratch, outFree ? 0 : n);
        std::uint8_t *deviation = outFree ? out.data : ownDeviation.data();
        for (int y = std::max(0, e.yBegin - kRadius); y < std::min(h, e.yEnd + kRadius); ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * w;
            const std::uint8_t *v = image.data + row, *m = mean + row;
            std::uint8_t *d = deviation + row;
            int x = e.lo;
#if defined(__SSE2__)
            for (; x + 16 <= e.hi; x += 16) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + x));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + x));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x), _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)));
            }
#endif
            for (; x < e.hi; ++x) d[x] = static_cast<std::uint8_t>(std::abs(v[x] - m[x]));
        }
        BoxMeanOfSpans(ConstByteMap(deviation, w, h), ByteMap(spread.data(), w, h), kRadius, spans.data(), form, scratch);
    }

    for (int y = 0; y < h; ++y) {
        const ColumnSpan s = spans[static_cast<std::size_t>(y)];
        std::uint8_t *o = out.row(y);
        const std::size_t row = static_cast<std::size_t>(y) * w;
        std::fill(o, o + s.begin, std::uint8_t{248});
        if (!s.empty())
            NormalisePixels(image.data + row + s.begin, mean + row + s.begin, spread.data() + row + s.begin,
                            mask.data + row + s.begin, o + s.begin, static_cast<std::size_t>(s.end - s.begin), wide);
        std::fill(o + std::max(s.begin, s.end), o + w, std::uint8_t{248});
    }
}

}  // namespace tavrin
