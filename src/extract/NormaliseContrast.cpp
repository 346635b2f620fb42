#include "extract/NormaliseContrast.h"

#include <algorithm>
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

#if TAVRIN_HAS_WIDE
namespace {

// The 128-bit loop below in 256-bit lanes: sixteen pixels in 16-bit lanes per step, from i
// while i + 32 <= n; returns where it stopped.
TAVRIN_WIDE __m256i NormaliseSixteen(__m256i v, __m256i m, __m256i s, __m256i bg) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i d = _mm256_sub_epi16(v, m);
    const __m256i target = _mm256_mullo_epi16(_mm256_abs_epi16(d), _mm256_set1_epi16(120));
    __m256i q = zero;
    for (int bit = 64; bit >= 1; bit >>= 1) {
        const __m256i b = _mm256_set1_epi16(static_cast<short>(bit));
        const __m256i over = _mm256_cmpgt_epi16(_mm256_mullo_epi16(_mm256_or_si256(q, b), s), target);
        q = _mm256_or_si256(q, _mm256_andnot_si256(over, b));
    }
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

}  // namespace
#endif

void NormaliseContrast(ByteMap out, ConstByteMap image, ConstByteMap mask, ConstByteMap localMean, ScratchArena *scratch) {
    if (image.empty() || out.width != image.width || out.height != image.height || mask.width != image.width ||
        mask.height != image.height || out.data == image.data)
        return;
    const int w = image.width;
    const int h = image.height;
    const std::size_t n = image.size();

    const bool given = localMean.width == w && localMean.height == h;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> own(scratch, given ? 0 : n), spread(scratch, n);
    if (!given) BoxMean(image, ByteMap(own.data(), w, h), 5);                          // 11 x 11 local mean
    const std::uint8_t *mean = given ? localMean.data : own.data();
    // The deviations are collected in the output, unless it is also an input.
    const bool outFree = out.data != mask.data && out.data != mean;
    ScratchBuffer<std::uint8_t> ownDeviation(scratch, outFree ? 0 : n);
    std::uint8_t *deviation = outFree ? out.data : ownDeviation.data();
    for (std::size_t i = 0; i < n; ++i) deviation[i] = static_cast<std::uint8_t>(std::abs(image[i] - mean[i]));
    BoxMean(ConstByteMap(deviation, w, h), ByteMap(spread.data(), w, h), 5);           // local mean absolute deviation

    const std::uint8_t *grey = image.data, *background = mask.data, *spreadOf = spread.data();
    std::uint8_t *result = out.data;
    std::size_t i = 0;
#if TAVRIN_HAS_WIDE
    if (WideVectorsAvailable()) i = NormaliseWide(grey, mean, spreadOf, background, result, n);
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
    // |I - m| * 120 <= 30600, so a reciprocal per spread value divides exactly.
    static_assert(ExactDivider::Exact(255 * 120, 255));
    std::uint32_t reciprocal[256] = {};
    for (int s = 1; s < 256; ++s) reciprocal[s] = ExactDivider(static_cast<std::uint32_t>(s)).multiplier();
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
                                    : static_cast<int>((static_cast<std::uint64_t>(magnitude) * reciprocal[s]) >> 32);
        int scaled = (v < m ? -quotient : quotient) + 128;
        if (scaled < 8) scaled = 8;
        if (scaled > 248) scaled = 248;
        result[i] = static_cast<std::uint8_t>(scaled);
    }
}

}  // namespace tavrin
