// The weighted-sum kernel shared by the oriented image filters: a sum of weight times grey
// value over taps around a pixel, given as terms for one row stride. Point-symmetric tap
// pairs of equal weight are added before multiplying; other taps stand alone. Weights are
// 16-bit and go two terms at a time through 16 x 16 -> 32-bit multiply-adds, so both lists
// are padded with zero-weight terms to even lengths. Sums are 32-bit and exact.
//
// The forms: one pixel (scalar), eight pixels in 128-bit lanes (baseline), and sixteen
// pixels in 256-bit lanes (TAVRIN_WIDE functions only); all give the same integers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

template <int MaxPairs, int MaxSingles>
struct WeightedSumPlan {
    static_assert(MaxPairs % 2 == 0 && MaxSingles % 2 == 0, "terms go two at a time");
    int pairs = 0;    // even
    int singles = 0;  // even
    std::ptrdiff_t pairOffset[MaxPairs] = {};  // pair i reads p[o] + p[-o]
    std::ptrdiff_t singleOffset[MaxSingles] = {};
    std::int32_t pairWeight[MaxPairs] = {};
    std::int32_t singleWeight[MaxSingles] = {};
    std::int32_t pairWords[MaxPairs / 2] = {};  // weights 2i (low half) and 2i + 1 (high half)
    std::int32_t singleWords[MaxSingles / 2] = {};

    // Returns false when the list is full (the term is dropped).
    bool AddPair(std::ptrdiff_t offset, std::int32_t weight) {
        if (pairs == MaxPairs) return false;
        pairOffset[pairs] = offset;
        pairWeight[pairs++] = weight;
        return true;
    }
    bool AddSingle(std::ptrdiff_t offset, std::int32_t weight) {
        if (singles == MaxSingles) return false;
        singleOffset[singles] = offset;
        singleWeight[singles++] = weight;
        return true;
    }
    // Pads both lists to even lengths and packs the weight words; call once after the terms.
    void Finish() {
        if (pairs % 2) AddPair(0, 0);
        if (singles % 2) AddSingle(0, 0);
        for (int i = 0; i < pairs; i += 2) pairWords[i / 2] = Word(pairWeight[i], pairWeight[i + 1]);
        for (int i = 0; i < singles; i += 2) singleWords[i / 2] = Word(singleWeight[i], singleWeight[i + 1]);
    }

    static std::int32_t Word(std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) & 0xFFFFu));
    }
};

// The sum at one pixel.
template <class Plan>
inline std::int32_t WeightedSum(const Plan &k, const std::uint8_t *p) {
    std::int32_t sum = 0;
    for (int i = 0; i < k.pairs; ++i) sum += k.pairWeight[i] * (p[k.pairOffset[i]] + p[-k.pairOffset[i]]);
    for (int i = 0; i < k.singles; ++i) sum += k.singleWeight[i] * p[k.singleOffset[i]];
    return sum;
}

// The sums at p[0] .. p[7].
template <class Plan>
inline void WeightedSums8(const Plan &k, const std::uint8_t *p, std::int32_t out[8]) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](std::ptrdiff_t o) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + o)), zero); };
    __m128i lo = zero, hi = zero;
    auto accumulate = [&](__m128i a, __m128i b, std::int32_t word) {
        const __m128i w = _mm_set1_epi32(word);
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    };
    for (int i = 0; i < k.pairs; i += 2)
        accumulate(_mm_add_epi16(load(k.pairOffset[i]), load(-k.pairOffset[i])),
                   _mm_add_epi16(load(k.pairOffset[i + 1]), load(-k.pairOffset[i + 1])), k.pairWords[i / 2]);
    for (int i = 0; i < k.singles; i += 2) accumulate(load(k.singleOffset[i]), load(k.singleOffset[i + 1]), k.singleWords[i / 2]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), hi);
#else
    for (int j = 0; j < 8; ++j) out[j] = WeightedSum(k, p + j);
#endif
}

#if TAVRIN_HAS_WIDE
// Sixteen consecutive grey values as 16-bit lanes.
TAVRIN_WIDE inline __m256i WidenSixteen(const std::uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// The sums at p[0] .. p[15]: pixels 0..7 in first, 8..15 in second.
template <class Plan>
TAVRIN_WIDE inline void WeightedSums16Wide(const Plan &k, const std::uint8_t *p, __m256i &first, __m256i &second) {
    __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();  // pixels 0-3 | 8-11 and 4-7 | 12-15
    for (int i = 0; i < k.pairs; i += 2) {
        const __m256i a = _mm256_add_epi16(WidenSixteen(p + k.pairOffset[i]), WidenSixteen(p - k.pairOffset[i]));
        const __m256i b = _mm256_add_epi16(WidenSixteen(p + k.pairOffset[i + 1]), WidenSixteen(p - k.pairOffset[i + 1]));
        const __m256i w = _mm256_set1_epi32(k.pairWords[i / 2]);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    for (int i = 0; i < k.singles; i += 2) {
        const __m256i a = WidenSixteen(p + k.singleOffset[i]);
        const __m256i b = WidenSixteen(p + k.singleOffset[i + 1]);
        const __m256i w = _mm256_set1_epi32(k.singleWords[i / 2]);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    first = _mm256_permute2x128_si256(lo, hi, 0x20);
    second = _mm256_permute2x128_si256(lo, hi, 0x31);
}
#endif

}  // namespace tavrin
