// Building blocks of the clipped window filters: column sums kept up to date row by row, and
// their prefix sums along the row, so that the sum over any run of columns is one
// subtraction. All sums are unsigned 32-bit and wrap modulo 2^32; a difference of two prefix
// sums is exact as long as the true sum of the window stays below 2^32. The SSE2 paths give
// the same integers as the scalar ones. The 16-bit forms further down serve windows whose sums
// stay below 2^16, and the column spans let a stage work only where its result can differ.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "common/ByteMap.h"
#include "common/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

// The columns begin .. end - 1 of a row; empty when begin >= end.
struct ColumnSpan {
    int begin = 0, end = 0;
    constexpr bool empty() const { return begin >= end; }
};

// For every row of map (spans has map.height entries): from its first to just past its last
// pixel that equals value (equal) or differs from it (!equal); empty where there is none.
inline void FindSpans(ConstByteMap map, std::uint8_t value, bool equal, ColumnSpan *spans) {
    const int w = map.width;
    for (int y = 0; y < map.height; ++y) {
        const std::uint8_t *p = map.row(y);
        auto hit = [&](int x) { return (p[x] == value) == equal; };
        int first = 0, last = w;
#if defined(__SSE2__)
        // A bit per pixel of a block of sixteen that is a hit; blocks of 64 without any hit are
        // passed over in one step.
        const __m128i v = _mm_set1_epi8(static_cast<char>(value));
        const int flip = equal ? 0 : 0xFFFF;
        auto matches = [&](int x) { return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x)), v); };
        auto hits = [&](int x) { return _mm_movemask_epi8(matches(x)) ^ flip; };
        auto none64 = [&](int x) {
            const __m128i a = matches(x), b = matches(x + 16), c = matches(x + 32), d = matches(x + 48);
            return equal ? _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0
                         : _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) == 0xFFFF;
        };
        while (first + 64 <= w && none64(first)) first += 64;
        for (; first + 16 <= w; first += 16)
            if (const int bits = hits(first)) {
                first += std::countr_zero(static_cast<unsigned>(bits));
                break;
            }
#endif
        while (first < w && !hit(first)) ++first;
        if (first == w) {
            spans[y] = {};
            continue;
        }
#if defined(__SSE2__)
        while (last - 64 > first && none64(last - 64)) last -= 64;
        for (; last - 16 > first; last -= 16)
            if (const int bits = hits(last - 16)) {
                last -= std::countl_zero(static_cast<unsigned>(bits)) - 16;
                break;
            }
#endif
        while (!hit(last - 1)) --last;
        spans[y] = {first, last};
    }
}

// What window sums of radius r over the pixels of spans (one per row, within 0 .. width - 1)
// need: the rows yBegin .. yEnd - 1 from the first to the last nonempty span, and the columns
// lo .. hi - 1 that the windows of their pixels cover. Empty when every span is.
struct SpanExtent {
    int yBegin = 0, yEnd = 0, lo = 0, hi = 0;
    constexpr bool empty() const { return yBegin >= yEnd; }
};

inline SpanExtent ExtentOfSpans(const ColumnSpan *spans, int width, int height, int r) {
    SpanExtent e;
    int lo = width, hi = 0;
    for (int y = 0; y < height; ++y) {
        if (spans[y].empty()) continue;
        if (e.empty()) e.yBegin = y;
        e.yEnd = y + 1;
        lo = std::min(lo, spans[y].begin);
        hi = std::max(hi, spans[y].end);
    }
    if (!e.empty()) {
        e.lo = std::max(0, lo - r);
        e.hi = std::min(width, hi + r);
    }
    return e;
}

// column[x] += enter[x] - leave[x] for 0 <= x < width; either row may be absent.
inline void UpdateColumnSums(std::uint32_t *column, const std::uint8_t *enter, const std::uint8_t *leave, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
        __m128i in = enter ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(enter + x)) : zero;
        __m128i out = leave ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(leave + x)) : zero;
        // Differences -255..255 as 16-bit, then sign-extended to 32 bits.
        const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(in, zero), _mm_unpacklo_epi8(out, zero));
        const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(in, zero), _mm_unpackhi_epi8(out, zero));
        const __m128i d[4] = {_mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16), _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16),
                              _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16), _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16)};
        for (int k = 0; k < 4; ++k) {
            __m128i *c = reinterpret_cast<__m128i *>(column + x + 4 * k);
            _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), d[k]));
        }
    }
#endif
    for (; x < width; ++x) column[x] += static_cast<std::uint32_t>(enter ? enter[x] : 0) - (leave ? leave[x] : 0u);
}

// prefix[0] = 0 and prefix[x + 1] = prefix[x] + column[x] for 0 <= x < width.
inline void PrefixSums(const std::uint32_t *column, std::uint32_t *prefix, int width) {
    prefix[0] = 0;
    int x = 0;
    std::uint32_t running = 0;
#if defined(__SSE2__)
    __m128i carry = _mm_setzero_si128();
    for (; x + 4 <= width; x += 4) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + x));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi32(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi32(v, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prefix + x + 1), v);
        carry = _mm_shuffle_epi32(v, 0xFF);
    }
    running = static_cast<std::uint32_t>(_mm_cvtsi128_si32(carry));
#endif
    for (; x < width; ++x) {
        running += column[x];
        prefix[x + 1] = running;
    }
}

#if defined(__SSE2__)
// High halves of the 32 x 32-bit products of every lane of a with the multiplier m (m in
// every lane).
inline __m128i MultiplyHigh(__m128i a, __m128i m) {
    const __m128i even = _mm_mul_epu32(a, m);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), m);
    const __m128i highDwords = _mm_set_epi32(-1, 0, -1, 0);
    return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, highDwords));
}
#endif

#if TAVRIN_HAS_WIDE
// The 256-bit forms of the three above: the same integers, 32 columns (column sums), 8
// (prefix sums) or 8 lanes (multiply) at a time. TAVRIN_WIDE callers only.
TAVRIN_WIDE inline void UpdateColumnSumsWide(std::uint32_t *column, const std::uint8_t *enter, const std::uint8_t *leave,
                                             int width) {
    int x = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (; x + 16 <= width; x += 16) {
        const __m256i in = enter ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(enter + x))) : zero;
        const __m256i out = leave ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(leave + x))) : zero;
        const __m256i d = _mm256_sub_epi16(in, out);  // -255..255
        __m256i *c0 = reinterpret_cast<__m256i *>(column + x);
        __m256i *c1 = reinterpret_cast<__m256i *>(column + x + 8);
        _mm256_storeu_si256(c0, _mm256_add_epi32(_mm256_loadu_si256(c0), _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d))));
        _mm256_storeu_si256(c1, _mm256_add_epi32(_mm256_loadu_si256(c1), _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1))));
    }
    for (; x < width; ++x) column[x] += static_cast<std::uint32_t>(enter ? enter[x] : 0) - (leave ? leave[x] : 0u);
}

TAVRIN_WIDE inline void PrefixSumsWide(const std::uint32_t *column, std::uint32_t *prefix, int width) {
    prefix[0] = 0;
    int x = 0;
    __m256i carry = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    for (; x + 8 <= width; x += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(column + x));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);  // carried into the high half
        v = _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        v = _mm256_add_epi32(v, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(prefix + x + 1), v);
        carry = _mm256_permutevar8x32_epi32(v, last);
    }
    std::uint32_t running = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(carry));
    for (; x < width; ++x) {
        running += column[x];
        prefix[x + 1] = running;
    }
}

TAVRIN_WIDE inline __m256i MultiplyHighWide(__m256i a, __m256i m) {
    const __m256i even = _mm256_mul_epu32(a, m);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), m);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// 16-bit forms, sixteen columns at a time, every sum modulo 2^16 (exact while the true sums
// stay below 2^16). TAVRIN_WIDE callers only.

TAVRIN_WIDE inline __m256i LoadWords(const std::uint16_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
TAVRIN_WIDE inline void StoreWords(std::uint16_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
// All ones in the lanes k .. 15, zero below.
TAVRIN_WIDE inline __m256i LanesFrom(int k) {
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<short>(k - 1)));
}
// -1 in every 16-bit lane whose byte of p is zero; 0 everywhere for an absent row.
TAVRIN_WIDE inline __m256i ZeroBytesAsWords(const std::uint8_t *p) {
    if (!p) return _mm256_setzero_si256();
    return _mm256_cvtepi8_epi16(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128()));
}

// column[x] += enter[x] - leave[x] for 0 <= x < width; either row may be absent.
TAVRIN_WIDE inline void UpdateColumnSums16Wide(std::uint16_t *column, const std::uint8_t *enter, const std::uint8_t *leave,
                                               int width) {
    int x = 0;
    auto widen = [](const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    if (enter && leave) {
        for (; x + 16 <= width; x += 16) {
            __m256i *c = reinterpret_cast<__m256i *>(column + x);
            const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(widen(enter + x)), _mm256_cvtepu8_epi16(widen(leave + x)));
            _mm256_storeu_si256(c, _mm256_add_epi16(_mm256_loadu_si256(c), d));
        }
    } else if (enter) {
        for (; x + 16 <= width; x += 16) {
            __m256i *c = reinterpret_cast<__m256i *>(column + x);
            _mm256_storeu_si256(c, _mm256_add_epi16(_mm256_loadu_si256(c), _mm256_cvtepu8_epi16(widen(enter + x))));
        }
    } else if (leave) {
        for (; x + 16 <= width; x += 16) {
            __m256i *c = reinterpret_cast<__m256i *>(column + x);
            _mm256_storeu_si256(c, _mm256_sub_epi16(_mm256_loadu_si256(c), _mm256_cvtepu8_epi16(widen(leave + x))));
        }
    }
    if (x < width && width >= 16) {  // the rest in the block that ends with the row
        const int at = width - 16;
        const __m256i in = enter ? _mm256_cvtepu8_epi16(widen(enter + at)) : _mm256_setzero_si256();
        const __m256i out = leave ? _mm256_cvtepu8_epi16(widen(leave + at)) : _mm256_setzero_si256();
        const __m256i d = _mm256_and_si256(_mm256_sub_epi16(in, out), LanesFrom(x - at));
        StoreWords(column + at, _mm256_add_epi16(LoadWords(column + at), d));
        return;
    }
    for (; x < width; ++x)
        column[x] = static_cast<std::uint16_t>(column[x] + (enter ? enter[x] : 0) - (leave ? leave[x] : 0));
}

// column[x] += (enter[x] == 0) - (leave[x] == 0): counts of zero pixels; either row may be absent.
TAVRIN_WIDE inline void UpdateZeroCounts16Wide(std::uint16_t *column, const std::uint8_t *enter, const std::uint8_t *leave,
                                               int width) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i in = ZeroBytesAsWords(enter ? enter + x : nullptr), out = ZeroBytesAsWords(leave ? leave + x : nullptr);
        StoreWords(column + x, _mm256_add_epi16(_mm256_sub_epi16(LoadWords(column + x), in), out));
    }
    if (x < width && width >= 16) {  // the rest in the block that ends with the row
        const int at = width - 16;
        const __m256i in = ZeroBytesAsWords(enter ? enter + at : nullptr), out = ZeroBytesAsWords(leave ? leave + at : nullptr);
        const __m256i d = _mm256_and_si256(_mm256_sub_epi16(out, in), LanesFrom(x - at));
        StoreWords(column + at, _mm256_add_epi16(LoadWords(column + at), d));
        return;
    }
    for (; x < width; ++x)
        column[x] = static_cast<std::uint16_t>(column[x] + (enter && enter[x] == 0) - (leave && leave[x] == 0));
}

// The sums of c[0] .. c[i] for the lanes i of one block, and its total in every lane.
TAVRIN_WIDE inline __m256i BlockPrefix16(const std::uint16_t *c, __m256i &total) {
    const __m256i lastWord = _mm256_set1_epi16(0x0F0E);  // bytes 14 and 15 of each half
    __m256i v = LoadWords(c);
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    // The low half's total carries into the high half.
    const __m256i lowTotal = _mm256_shuffle_epi8(v, lastWord);
    v = _mm256_add_epi16(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
    const __m256i last = _mm256_shuffle_epi8(v, lastWord);
    total = _mm256_permute2x128_si256(last, last, 0x11);
    return v;
}

// prefix[0] = 0 and prefix[i + 1] = column[0] + ... + column[i] for 0 <= i < n, n a multiple
// of 16. Each block's sums come from its own values; only the running total passes from block
// to block, one addition per block.
TAVRIN_WIDE inline void PrefixSums16Wide(const std::uint16_t *column, std::uint16_t *prefix, int n) {
    prefix[0] = 0;
    __m256i carry = _mm256_setzero_si256();
    int i = 0;
    for (; i + 32 <= n; i += 32) {  // two blocks a step
        __m256i firstTotal, secondTotal;
        const __m256i a = BlockPrefix16(column + i, firstTotal), b = BlockPrefix16(column + i + 16, secondTotal);
        StoreWords(prefix + i + 1, _mm256_add_epi16(a, carry));
        carry = _mm256_add_epi16(carry, firstTotal);
        StoreWords(prefix + i + 17, _mm256_add_epi16(b, carry));
        carry = _mm256_add_epi16(carry, secondTotal);
    }
    if (i < n) {
        __m256i total;
        StoreWords(prefix + i + 1, _mm256_add_epi16(BlockPrefix16(column + i, total), carry));
    }
}

// Window sums of 16-bit column sums over radius r, for the pixels 0 .. n - 1 of a run:
// straight from the columns for small radii, else as differences of the columns' prefix sums.
// The columns are read from -r to RoundUp16(n) + RoundUp16(2r) - r - 1 (beyond n their sums
// are of no use, but must be readable).
constexpr int RoundUp16(int n) { return (n + 15) & ~15; }
// Entries of the prefix buffer for runs of up to n pixels.
constexpr int WindowPrefixSize(int n, int r) { return RoundUp16(n) + RoundUp16(2 * r) + 1; }

struct WindowSums16 {
    const std::uint16_t *column = nullptr;  // radius 1 or 2: column[i - r] + ... + column[i + r]
    const std::uint16_t *upper = nullptr;   // else upper[i] - lower[i]
    const std::uint16_t *lower = nullptr;
    int r = 0;

    // The same sums from pixel i of the run on.
    WindowSums16 From(int i) const {
        WindowSums16 s = *this;
        if (upper) {
            s.upper += i;
            s.lower += i;
        } else {
            s.column += i;
        }
        return s;
    }
    // The sum of pixel i.
    std::uint16_t operator[](int i) const {
        if (upper) return static_cast<std::uint16_t>(upper[i] - lower[i]);
        int sum = 0;
        for (int d = -r; d <= r; ++d) sum += column[i + d];
        return static_cast<std::uint16_t>(sum);
    }
};

TAVRIN_WIDE inline WindowSums16 WindowSums16Wide(const std::uint16_t *column, int r, std::uint16_t *prefix, int n) {
    WindowSums16 s;
    s.r = r;
    if (r == 1 || r == 2) {
        s.column = column;
        return s;
    }
    PrefixSums16Wide(column - r, prefix, RoundUp16(n) + RoundUp16(2 * r));
    s.upper = prefix + 2 * r + 1;
    s.lower = prefix;
    return s;
}

// The sums of pixels i .. i + 15.
TAVRIN_WIDE inline __m256i WindowSixteen(const WindowSums16 &s, int i) {
    if (s.upper) return _mm256_sub_epi16(LoadWords(s.upper + i), LoadWords(s.lower + i));
    const std::uint16_t *c = s.column + i;
    __m256i sum = _mm256_add_epi16(_mm256_add_epi16(LoadWords(c - 1), LoadWords(c)), LoadWords(c + 1));
    if (s.r == 2) sum = _mm256_add_epi16(sum, _mm256_add_epi16(LoadWords(c - 2), LoadWords(c + 2)));
    return sum;
}
#endif

}  // namespace tavrin
