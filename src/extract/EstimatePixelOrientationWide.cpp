// The 256-bit form of the pixel orientation: the same ring of source rows and the same band
// of column sums as the baseline form, with the difference terms of sixteen columns at once,
// the window sums along the row from prefix sums, and the direction of eight pixels at once.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/WideVectors.h"
#include "extract/DirectionFromSumsWide.h"
#include "extract/EstimatePixelOrientation.h"
#include "extract/OrientationTables.h"

namespace tavrin {

#if TAVRIN_HAS_WIDE

namespace {

constexpr int kTerms = 4;  // along 0, 45, 90 and 135 degrees
constexpr int kSlack = 32; // bytes after every row, so that 16-column loads stay inside

struct Terms {
    std::int32_t t0, t45, t90, t135;
};

inline Terms TermsAt(const std::uint8_t *up, const std::uint8_t *c, const std::uint8_t *down, int x) {
    const int v = c[x];
    return {std::abs(v - c[x - 1]) + std::abs(v - c[x + 1]), std::abs(v - down[x + 1]) + std::abs(v - up[x - 1]),
            std::abs(v - down[x]) + std::abs(v - up[x]), std::abs(v - down[x - 1]) + std::abs(v - up[x + 1])};
}

TAVRIN_WIDE inline __m256i Widen(const std::uint8_t *p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

TAVRIN_WIDE inline __m256i Distance(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }

TAVRIN_WIDE inline void UpdateBand(std::uint16_t *s, __m256i t, bool add) {
    __m256i *p = reinterpret_cast<__m256i *>(s);
    const __m256i old = _mm256_loadu_si256(p);
    _mm256_storeu_si256(p, add ? _mm256_add_epi16(old, t) : _mm256_sub_epi16(old, t));
}

// Adds (or removes) the terms of one source row, columns 1 .. w - 2, to the band sums; a
// nonzero mask byte keeps its column out.
TAVRIN_WIDE void AccumulateRow(const std::uint8_t *up, const std::uint8_t *c, const std::uint8_t *down,
                               const std::uint8_t *m, int w, bool add, std::uint16_t *b0, std::uint16_t *b45,
                               std::uint16_t *b90, std::uint16_t *b135) {
    int x = 1;
    for (; x + 16 <= w - 1; x += 16) {
        const __m256i v = Widen(c + x);
        __m256i t0 = _mm256_add_epi16(Distance(v, Widen(c + x - 1)), Distance(v, Widen(c + x + 1)));
        __m256i t45 = _mm256_add_epi16(Distance(v, Widen(down + x + 1)), Distance(v, Widen(up + x - 1)));
        __m256i t90 = _mm256_add_epi16(Distance(v, Widen(down + x)), Distance(v, Widen(up + x)));
        __m256i t135 = _mm256_add_epi16(Distance(v, Widen(down + x - 1)), Distance(v, Widen(up + x + 1)));
        if (m) {
            const __m256i keepLane = _mm256_cmpeq_epi16(Widen(m + x), _mm256_setzero_si256());
            t0 = _mm256_and_si256(t0, keepLane);
            t45 = _mm256_and_si256(t45, keepLane);
            t90 = _mm256_and_si256(t90, keepLane);
            t135 = _mm256_and_si256(t135, keepLane);
        }
        UpdateBand(b0 + x, t0, add);
        UpdateBand(b45 + x, t45, add);
        UpdateBand(b90 + x, t90, add);
        UpdateBand(b135 + x, t135, add);
    }
    for (; x < w - 1; ++x) {
        if (m && m[x] != 0) continue;
        const Terms t = TermsAt(up, c, down, x);
        const int sign = add ? 1 : -1;
        b0[x] = static_cast<std::uint16_t>(b0[x] + sign * t.t0);
        b45[x] = static_cast<std::uint16_t>(b45[x] + sign * t.t45);
        b90[x] = static_cast<std::uint16_t>(b90[x] + sign * t.t90);
        b135[x] = static_cast<std::uint16_t>(b135[x] + sign * t.t135);
    }
}

// Window sums of eight columns: prefix[at + width] - prefix[at].
TAVRIN_WIDE inline __m256i WindowSums(const std::int32_t *prefix, int at, int width) {
    return _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(prefix + at + width)),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prefix + at)));
}

// Codes and reliabilities of eight pixels of row y from their window sums.
TAVRIN_WIDE void DirectionsOfEight(const std::int32_t *const sum[4], int at, int width, std::uint8_t *code,
                                   std::uint8_t *reliability, const std::uint8_t *m) {
    const __m256i s0 = WindowSums(sum[0], at, width), s45 = WindowSums(sum[1], at, width);
    const __m256i s90 = WindowSums(sum[2], at, width), s135 = WindowSums(sum[3], at, width);
    // Windows without any difference (flat image, or masked columns only) tell no direction.
    const __m256i any = _mm256_or_si256(_mm256_or_si256(s0, s45), _mm256_or_si256(s90, s135));
    const DirectionLanes d = _mm256_testz_si256(any, any)
                                 ? DirectionLanes{_mm256_set1_epi32(kNoDirection), _mm256_set1_epi32(DirectionRule{}.reliabilityScale)}
                                 : DirectionFromSumsWide(s0, s45, s90, s135);
    // Both lanes are 0..255: packed to bytes in order.
    const __m256i words = _mm256_packus_epi32(d.code, d.reliability);  // code 0-3, rel 0-3 | code 4-7, rel 4-7
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
    const __m128i codes = _mm_unpacklo_epi32(low, high);                         // codes 0..7
    const __m128i values = _mm_unpacklo_epi32(_mm_srli_si128(low, 4), _mm_srli_si128(high, 4));  // reliabilities 0..7
    // Earlier marks stay, and masked pixels are marked.
    const __m128i before = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(code));
    __m128i marks = _mm_and_si128(before, _mm_set1_epi8(static_cast<char>(kMaskedBit)));
    if (m) {
        const __m128i maskBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(m));
        marks = _mm_or_si128(marks, _mm_andnot_si128(_mm_cmpeq_epi8(maskBytes, _mm_setzero_si128()),
                                                     _mm_set1_epi8(static_cast<char>(kMaskedBit))));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i *>(code), _mm_or_si128(codes, marks));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(reliability), values);
}

}  // namespace

TAVRIN_WIDE void EstimatePixelOrientationWide(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask,
                                              ScratchArena *scratch) {
    if (image.empty() || orientation.width != image.width || orientation.height != image.height) return;
    const bool masked = !mask.empty();
    if (masked && (mask.width != image.width || mask.height != image.height)) return;
    const int w = image.width;
    const int h = image.height;
    const int r = std::max(radius, 0);
    // The band sums of one column stay below 2^16 while (2r + 1) * 510 does.
    if ((2 * r + 1) * 510 > 0xFFFF) {
        EstimatePixelOrientationBaseline(image, orientation, radius, mask, scratch);
        return;
    }

    // Source rows y - r - 2 .. y + r + 1, as in the baseline form, with slack after each.
    const int ringRows = 2 * r + 4;
    const std::ptrdiff_t ringStride = w + kSlack;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> ring(scratch, static_cast<std::size_t>(ringRows) * ringStride + kSlack, 0);
    auto source = [&](int y) { return ring.data() + static_cast<std::ptrdiff_t>(y % ringRows) * ringStride; };
    auto keep = [&](int y) { std::copy(image.row(y), image.row(y) + w, source(y)); };

    // Band sums per term, with r + 1 zero columns before column 0 and zeros after the last,
    // so that every window sum is one difference of prefix sums with no clipping.
    const int lead = r + 1;
    const int span = (lead + w + r + 1 + 7) & ~7;
    ScratchBuffer<std::uint16_t> column(scratch, static_cast<std::size_t>(kTerms) * span + 16, 0);
    ScratchBuffer<std::int32_t> prefix(scratch, static_cast<std::size_t>(kTerms) * (span + 1) + 8, 0);
    auto band = [&](int k) { return column.data() + static_cast<std::ptrdiff_t>(k) * span + lead; };

    auto accumulate = [&](int j, bool add) {
        if (j < 1 || j > h - 2) return;  // the outermost rows contribute nothing
        AccumulateRow(source(j - 1), source(j), source(j + 1), masked ? mask.row(j) : nullptr, w, add, band(0), band(1),
                      band(2), band(3));
    };

    for (int y = 0; y <= std::min(r + 1, h - 1); ++y) keep(y);
    for (int j = 0; j <= std::min(r, h - 1); ++j) accumulate(j, true);

    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h) {
                if (y + r + 1 < h) keep(y + r + 1);
                accumulate(y + r, true);
            }
            if (y - r - 1 >= 0) accumulate(y - r - 1, false);
        }
        PrefixSumsOfFourBandsWide(column.data(), prefix.data(), span);
        const std::int32_t *sum[kTerms];
        for (int k = 0; k < kTerms; ++k) sum[k] = prefix.data() + static_cast<std::ptrdiff_t>(k) * (span + 1);
        // Window of column x: band columns x - r .. x + r, at prefix indices x + 1 .. x + 2r + 2.
        std::uint8_t *code = orientation.row(y);
        std::uint8_t *reliability = image.row(y);
        const std::uint8_t *m = masked ? mask.row(y) : nullptr;
        int x = 0;
        for (; x + 8 <= w; x += 8) DirectionsOfEight(sum, x + 1, 2 * r + 1, code + x, reliability + x, m ? m + x : nullptr);
        for (; x < w; ++x) {
            const std::int32_t s0 = sum[0][x + 2 * r + 2] - sum[0][x + 1], s45 = sum[1][x + 2 * r + 2] - sum[1][x + 1];
            const std::int32_t s90 = sum[2][x + 2 * r + 2] - sum[2][x + 1], s135 = sum[3][x + 2 * r + 2] - sum[3][x + 1];
            const PixelDirection d = DirectionFromSums(s0, s45, s90, s135);
            std::uint8_t out = static_cast<std::uint8_t>(d.code);
            if ((code[x] & kMaskedBit) != 0 || (m && m[x] != 0)) out |= kMaskedBit;
            code[x] = out;
            reliability[x] = static_cast<std::uint8_t>(d.reliability);
        }
    }
}

#else

void EstimatePixelOrientationWide(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask, ScratchArena *scratch) {
    EstimatePixelOrientationBaseline(image, orientation, radius, mask, scratch);
}

#endif

}  // namespace tavrin
