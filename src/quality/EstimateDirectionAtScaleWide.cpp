// The 256-bit form of the quality rating's direction estimate: the band of column sums in
// 16-bit lanes (eight columns at a time, the four interleaved terms taken apart by a byte
// shuffle), window sums from prefix sums, and the directions of eight pixels at once.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/WideVectors.h"
#include "extract/DirectionFromSumsWide.h"
#include "extract/OrientationTables.h"
#include "quality/DirectionDifferences.h"
#include "quality/EstimateDirectionAtScale.h"

namespace tavrin {

#if TAVRIN_HAS_WIDE

namespace {

// Adds (or removes) the terms of one row, columns 1 .. w - 2 with a mask value below 128.
TAVRIN_WIDE void AddTermsRow(const std::uint8_t *d, const std::uint8_t *m, int w, bool add, std::uint16_t *const band[4]) {
    int x = 1;
    // Within each 128-bit half: the four bytes of term k of four pixels together.
    const __m256i gather = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,  //
                                            0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);  // term 0 of pixels 0..7, then term 1, ...
    for (; x + 8 <= w - 1; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(d + kDifferenceTerms * x));
        v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, gather), order);
        const __m128i masked = _mm_cmplt_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(m + x)), _mm_setzero_si128());
        const __m128i keep = _mm_cvtepi8_epi16(_mm_andnot_si128(masked, _mm_set1_epi8(-1)));
        const __m128i low = _mm256_castsi256_si128(v), high = _mm256_extracti128_si256(v, 1);
        const __m128i terms[4] = {_mm_cvtepu8_epi16(low), _mm_cvtepu8_epi16(_mm_srli_si128(low, 8)), _mm_cvtepu8_epi16(high),
                                  _mm_cvtepu8_epi16(_mm_srli_si128(high, 8))};
        for (int k = 0; k < 4; ++k) {
            __m128i *s = reinterpret_cast<__m128i *>(band[k] + x);
            const __m128i t = _mm_and_si128(terms[k], keep);
            const __m128i old = _mm_loadu_si128(s);
            _mm_storeu_si128(s, add ? _mm_add_epi16(old, t) : _mm_sub_epi16(old, t));
        }
    }
    for (; x <= w - 2; ++x) {
        if (m[x] >= 128) continue;
        const std::uint8_t *t = d + kDifferenceTerms * x;
        for (int k = 0; k < 4; ++k) band[k][x] = static_cast<std::uint16_t>(add ? band[k][x] + t[k] : band[k][x] - t[k]);
    }
}

TAVRIN_WIDE inline __m256i WindowSumsAt(const std::int32_t *prefix, int at, int width) {
    return _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(prefix + at + width)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prefix + at)));
}

inline void Store(std::uint8_t mask, int code, int reliability, std::uint8_t &codeOut, std::uint8_t &reliabilityOut) {
    if (mask & kMaskedBit) {
        codeOut |= kMaskedBit;
        reliabilityOut = mask == 255 ? 255 : 254;
        return;
    }
    codeOut = static_cast<std::uint8_t>(code | (codeOut & kMaskedBit));
    reliabilityOut = static_cast<std::uint8_t>(reliability);
}

TAVRIN_WIDE void DirectionsOfEightAtScale(const std::int32_t *const sum[4], int at, int width, const DirectionRule &rule,
                                          const std::uint8_t *m, std::uint8_t *code, std::uint8_t *reliability) {
    const __m256i s0 = WindowSumsAt(sum[0], at, width), s45 = WindowSumsAt(sum[1], at, width);
    const __m256i s90 = WindowSumsAt(sum[2], at, width), s135 = WindowSumsAt(sum[3], at, width);
    // Windows without any difference tell no direction.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(s0, s45), _mm256_or_si256(s90, s135));
    const DirectionLanes d = _mm256_testz_si256(any, any)
                                 ? DirectionLanes{_mm256_set1_epi32(kNoDirection), _mm256_set1_epi32(rule.reliabilityScale)}
                                 : DirectionFromSumsWide(s0, s45, s90, s135, rule);
    alignas(32) std::int32_t codes[8], values[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(codes), d.code);
    _mm256_store_si256(reinterpret_cast<__m256i *>(values), d.reliability);
    for (int j = 0; j < 8; ++j) Store(m[j], codes[j], values[j], code[j], reliability[j]);
}

}  // namespace

TAVRIN_WIDE void EstimateDirectionAtScaleWide(ConstByteMap differences, ConstByteMap mask, ByteMap direction,
                                              ByteMap reliability, int radius) {
    const int w = mask.width, h = mask.height;
    if (mask.empty() || direction.width != w || direction.height != h || reliability.width != w ||
        reliability.height != h || differences.width != kDifferenceTerms * w || differences.height != h)
        return;
    const int r = std::max(radius, 0);
    // The band sums of one column stay below 2^16 while (2r + 1) * 255 does.
    if ((2 * r + 1) * 255 > 0xFFFF) {
        EstimateDirectionAtScaleBaseline(differences, mask, direction, reliability, radius);
        return;
    }
    const int side = 2 * r + 1;
    DirectionRule rule;
    rule.diagonalNumerator = 91;
    rule.diagonalDenominator = 128;
    rule.reliabilityScale = 254;
    rule.flatBelow = side * side * 9 + 1;

    // Band sums per term with r + 1 zero columns before column 0 and zeros after the last.
    const int lead = r + 1;
    const int span = (lead + w + r + 1 + 7) & ~7;
    std::vector<std::uint16_t> column(static_cast<std::size_t>(kDifferenceTerms) * span + 16, 0);
    std::vector<std::int32_t> prefix(static_cast<std::size_t>(kDifferenceTerms) * (span + 1) + 8, 0);
    std::uint16_t *band[4];
    const std::int32_t *sum[4];
    for (int k = 0; k < 4; ++k) {
        band[k] = column.data() + static_cast<std::ptrdiff_t>(k) * span + lead;
        sum[k] = prefix.data() + static_cast<std::ptrdiff_t>(k) * (span + 1);
    }
    auto addRow = [&](int y, bool add) {
        if (y < 1 || y > h - 2) return;
        AddTermsRow(differences.row(y), mask.row(y), w, add, band);
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) addRow(y, true);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h) addRow(y + r, true);
            if (y - r - 1 >= 0) addRow(y - r - 1, false);
        }
        PrefixSumsOfFourBandsWide(column.data(), prefix.data(), span);
        const std::uint8_t *m = mask.row(y);
        std::uint8_t *code = direction.row(y);
        std::uint8_t *rel = reliability.row(y);
        // Window of column x: band columns x - r .. x + r, at prefix indices x + 1 .. x + 2r + 2.
        int x = 0;
        for (; x + 8 <= w; x += 8) DirectionsOfEightAtScale(sum, x + 1, 2 * r + 1, rule, m + x, code + x, rel + x);
        for (; x < w; ++x) {
            std::int32_t s[4];
            for (int k = 0; k < 4; ++k) s[k] = sum[k][x + 2 * r + 2] - sum[k][x + 1];
            const PixelDirection d = DirectionFromSums(s[0], s[1], s[2], s[3], rule);
            Store(m[x], d.code, d.reliability, code[x], rel[x]);
        }
    }
}

#else

void EstimateDirectionAtScaleWide(ConstByteMap differences, ConstByteMap mask, ByteMap direction, ByteMap reliability,
                                  int radius) {
    EstimateDirectionAtScaleBaseline(differences, mask, direction, reliability, radius);
}

#endif

}  // namespace tavrin
