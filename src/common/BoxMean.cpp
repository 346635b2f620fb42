#include "common/BoxMean.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/ExactDivide.h"
#include "common/RowSums.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {
namespace {

// Pixels of the rows y - r .. y + r inside a map of the given height.
int RowsOfWindow(int y, int r, int height) { return std::min(height - 1, y + r) - std::max(0, y - r) + 1; }

// Both forms keep column sums of the rows y - r .. y + r over the columns lo .. hi - 1 of the
// extent, with zero columns beyond the map on either side, so that the sum over the columns
// x - r .. x + r is the clipped window sum for every x. Only the rows and columns the spans
// need are summed.

#if TAVRIN_HAS_WIDE
// ceil(2^32 / d): with it (s * reciprocal) >> 32 = s / d for every s <= 255 d, d <= 225.
constexpr std::array<std::uint32_t, 226> kReciprocals = [] {
    std::array<std::uint32_t, 226> t{};
    for (std::uint64_t d = 2; d < t.size(); ++d) t[d] = static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + d - 1) / d);
    return t;
}();

// A multiplier and shift with floor(s / d) = (s * multiplier) >> (16 + shift) for every
// s <= 255 d, or multiplier 0 when there is none below 2^16.
struct NarrowDivider {
    std::uint32_t multiplier = 0;
    int shift = 0;
    NarrowDivider() = default;
    explicit NarrowDivider(std::uint32_t d) {
        for (int k = 0; k < 16 && d > 1; ++k) {
            const std::uint64_t power = std::uint64_t{1} << (16 + k);
            const std::uint64_t m = (power + d - 1) / d;
            if (m >= 65536) break;
            if (std::uint64_t{255} * d * (m * d - power) < power) {
                multiplier = static_cast<std::uint32_t>(m);
                shift = k;
                return;
            }
        }
    }
};

// o[i] = (sums[i] * multiplier) >> (16 + shift) for 0 <= i < n. From 16 on, the last block
// overlaps the one before it and writes the same bytes again.
TAVRIN_WIDE void NarrowMeansWide(const WindowSums16 &sums, int n, const NarrowDivider &d, std::uint8_t *o) {
    const __m256i m = _mm256_set1_epi16(static_cast<short>(d.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(d.shift);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i a = _mm256_srl_epi16(_mm256_mulhi_epu16(WindowSixteen(sums, i), m), shift);
        const __m256i b = _mm256_srl_epi16(_mm256_mulhi_epu16(WindowSixteen(sums, i + 16), m), shift);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
    if (i < n && n >= 16) {
        for (;; i += 16) {
            if (i + 16 > n) i = n - 16;
            const __m256i a = _mm256_srl_epi16(_mm256_mulhi_epu16(WindowSixteen(sums, i), m), shift);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i),
                             _mm_packus_epi16(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
            if (i + 16 == n) return;
        }
    }
    for (; i < n; ++i) o[i] = static_cast<std::uint8_t>((sums[i] * d.multiplier) >> (16 + d.shift));
}

// The box mean of radius 1 .. 7 with every sum in 16 bits ((2r + 1)^2 * 255 < 2^16): column
// sums and window sums sixteen at a time, interior means by a 16-bit multiply and shift, the
// clipped ones by a reciprocal. Returns false (and writes nothing) when a count has no such
// divider.
TAVRIN_WIDE bool BoxMeanNarrowWide(ConstByteMap source, std::uint8_t *out, int r, const ColumnSpan *spans,
                                   const SpanExtent &e, ScratchArena *scratch) {
    const int w = source.width, h = source.height, side = 2 * r + 1;
    // One divider per count of rows, for the interior columns.
    NarrowDivider dividers[16];
    for (int rows = 1; rows <= std::min(side, h); ++rows) {
        const std::uint32_t count = static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(std::min(side, w));
        dividers[rows] = NarrowDivider(count);
        if (dividers[rows].multiplier == 0 && count > 1) return false;
    }
    constexpr int kMargin = 16;  // zero columns left of the map, at least r
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint16_t> column(scratch, static_cast<std::size_t>(kMargin + w + r + 48), 0);
    ScratchBuffer<std::uint16_t> prefix(scratch, static_cast<std::size_t>(WindowPrefixSize(w, r)) + 16, 0);
    std::uint16_t *band = column.data() + kMargin;
    const int lo = e.lo, span = e.hi - e.lo;
    // Reciprocals of the counts of the clipped columns, for the current count of rows.
    std::uint32_t edge[8] = {};
    int edgeRows = 0;

    for (int y = std::max(0, e.yBegin - r); y <= std::min(h - 1, e.yBegin + r); ++y)
        UpdateColumnSums16Wide(band + lo, source.row(y) + lo, nullptr, span);
    for (int y = e.yBegin; y < e.yEnd; ++y) {
        if (y > e.yBegin) {
            const std::uint8_t *enters = y + r < h ? source.row(y + r) + lo : nullptr;
            const std::uint8_t *leaves = y - r - 1 >= 0 ? source.row(y - r - 1) + lo : nullptr;
            UpdateColumnSums16Wide(band + lo, enters, leaves, span);
        }
        const ColumnSpan s = spans ? spans[y] : ColumnSpan{0, w};
        if (s.empty()) continue;
        const int rows = RowsOfWindow(y, r, h);
        std::uint8_t *o = out + static_cast<std::ptrdiff_t>(y) * w;
        const WindowSums16 sums = WindowSums16Wide(band + s.begin, r, prefix.data(), s.end - s.begin);
        // Columns x - r .. x + r lie inside the row for interiorBegin <= x < interiorEnd.
        const int interiorBegin = std::max(s.begin, r), interiorEnd = std::min(s.end, w - r);
        if (interiorBegin < interiorEnd) {
            // Then side <= w: a pixel k columns from either border has k + r + 1 columns.
            if (rows != edgeRows) {
                for (int k = 0; k < r; ++k) edge[k] = kReciprocals[static_cast<std::size_t>(rows * (k + r + 1))];
                edgeRows = rows;
            }
            for (int x = s.begin; x < interiorBegin; ++x)
                o[x] = static_cast<std::uint8_t>((std::uint64_t{sums[x - s.begin]} * edge[x]) >> 32);
            NarrowMeansWide(sums.From(interiorBegin - s.begin), interiorEnd - interiorBegin, dividers[rows], o + interiorBegin);
            for (int x = interiorEnd; x < s.end; ++x)
                o[x] = static_cast<std::uint8_t>((std::uint64_t{sums[x - s.begin]} * edge[w - 1 - x]) >> 32);
            continue;
        }
        for (int x = s.begin; x < s.end; ++x) {
            const std::uint32_t count = static_cast<std::uint32_t>(rows * (std::min(w - 1, x + r) - std::max(0, x - r) + 1));
            const std::uint16_t sum = sums[x - s.begin];
            o[x] = static_cast<std::uint8_t>(count == 1 ? sum : (std::uint64_t{sum} * kReciprocals[count]) >> 32);
        }
    }
    return true;
}

// Interior means o[i] for i from 0 while i + 16 <= n: ((upper[i] - lower[i]) * m) >> 32.
TAVRIN_WIDE int InteriorMeansWide(const std::uint32_t *upper, const std::uint32_t *lower, std::uint32_t m, std::uint8_t *o,
                                  int n) {
    const __m256i vm = _mm256_set1_epi32(static_cast<int>(m));
    int i = 0;
    auto load = [](const std::uint32_t *p) { return reinterpret_cast<const __m256i *>(p); };
    for (; i + 16 <= n; i += 16) {
        const __m256i a = MultiplyHighWide(_mm256_sub_epi32(_mm256_loadu_si256(load(upper + i)), _mm256_loadu_si256(load(lower + i))), vm);
        const __m256i b =
            MultiplyHighWide(_mm256_sub_epi32(_mm256_loadu_si256(load(upper + i + 8)), _mm256_loadu_si256(load(lower + i + 8))), vm);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
    return i;
}
#endif

// Any radius, in 32-bit sums: the baseline form, and the wide one where 16 bits do not hold
// the sums.
void BoxMeanGeneral(ConstByteMap source, std::uint8_t *out, int r, const ColumnSpan *spans, const SpanExtent &e,
                    [[maybe_unused]] bool wide, ScratchArena *scratch) {
    const int w = source.width, h = source.height;
    // Window sizes: rows (clipped) times columns (clipped), at most side x side.
    const std::uint64_t side = 2ULL * r + 1;
    const int maxRows = static_cast<int>(std::min<std::uint64_t>(side, static_cast<std::uint64_t>(h)));
    const int maxCols = static_cast<int>(std::min<std::uint64_t>(side, static_cast<std::uint64_t>(w)));
    const std::uint32_t maxCount = static_cast<std::uint32_t>(maxRows) * static_cast<std::uint32_t>(maxCols);
    // Every count divides through its reciprocal when the largest sum and count allow it.
    const bool exact = ExactDivider::Exact(std::uint64_t{255} * maxCount, maxCount);
    // The dividers' multipliers by count; 0 for the counts 0 and 1, which leave the sum alone.
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint32_t> multiplier(scratch, exact ? maxCount + 1 : 0);
    for (std::uint32_t d = 0; d < multiplier.size(); ++d) multiplier[d] = ExactDivider(d).multiplier();
    auto mean = [&](std::uint32_t sum, std::uint32_t count) {
        if (!exact) return static_cast<std::uint8_t>(sum / count);
        const std::uint32_t m = multiplier[count];
        return static_cast<std::uint8_t>(m == 0 ? sum : (std::uint64_t{sum} * m) >> 32);
    };

    // Zero columns r wide on either side of the map.
    ScratchBuffer<std::uint32_t> column(scratch, static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r), 0);
    ScratchBuffer<std::uint32_t> prefix(scratch, static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r) + 1, 0);
    std::uint32_t *band = column.data() + r;
    const int lo = e.lo, span = e.hi - e.lo;
    auto update = [&](const std::uint8_t *enters, const std::uint8_t *leaves) {
#if TAVRIN_HAS_WIDE
        if (wide) return UpdateColumnSumsWide(band + lo, enters, leaves, span);
#endif
        UpdateColumnSums(band + lo, enters, leaves, span);
    };
    for (int y = std::max(0, e.yBegin - r); y <= std::min(h - 1, e.yBegin + r); ++y) update(source.row(y) + lo, nullptr);

    for (int y = e.yBegin; y < e.yEnd; ++y) {
        if (y > e.yBegin) {
            const std::uint8_t *enters = y + r < h ? source.row(y + r) + lo : nullptr;
            const std::uint8_t *leaves = y - r - 1 >= 0 ? source.row(y - r - 1) + lo : nullptr;
            if (enters || leaves) update(enters, leaves);
        }
        const ColumnSpan s = spans ? spans[y] : ColumnSpan{0, w};
        if (s.empty()) continue;
        // p[k] sums the columns s.begin - r .. s.begin - r + k - 1; the window of column x is
        // p[x - s.begin + 2r + 1] - p[x - s.begin].
        const int n = s.end - s.begin;
#if TAVRIN_HAS_WIDE
        if (wide)
            PrefixSumsWide(band + s.begin - r, prefix.data(), n + 2 * r);
        else
#endif
            PrefixSums(band + s.begin - r, prefix.data(), n + 2 * r);
        const std::uint32_t rows = static_cast<std::uint32_t>(RowsOfWindow(y, r, h));
        std::uint8_t *o = out + static_cast<std::ptrdiff_t>(y) * w + s.begin;
        const std::uint32_t *lower = prefix.data(), *upper = prefix.data() + 2 * r + 1;

        auto clipped = [&](int i) {
            const int x = s.begin + i;
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            return mean(upper[i] - lower[i], rows * static_cast<std::uint32_t>(x1 - x0));
        };
        // Columns x - r .. x + r lie inside the row for interiorBegin <= x < interiorEnd.
        const int interiorBegin = std::clamp(r - s.begin, 0, n), interiorEnd = std::clamp(w - r - s.begin, interiorBegin, n);
        int i = 0;
        for (; i < interiorBegin; ++i) o[i] = clipped(i);
        if (exact && interiorBegin < interiorEnd) {  // then side <= w, and count <= maxCount
            const std::uint32_t count = rows * static_cast<std::uint32_t>(side);
            const std::uint32_t m = multiplier[count];  // count >= 3 here
#if TAVRIN_HAS_WIDE
            if (wide) i += InteriorMeansWide(upper + i, lower + i, m, o + i, interiorEnd - i);
#endif
#if defined(__SSE2__)
            const __m128i vm = _mm_set1_epi32(static_cast<int>(m));
            auto quarter = [&](int at) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + at));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + at));
                return MultiplyHigh(_mm_sub_epi32(a, b), vm);
            };
            for (; i + 16 <= interiorEnd; i += 16) {
                const __m128i q01 = _mm_packs_epi32(quarter(i), quarter(i + 4));
                const __m128i q23 = _mm_packs_epi32(quarter(i + 8), quarter(i + 12));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_packus_epi16(q01, q23));
            }
#endif
            for (; i < interiorEnd; ++i) o[i] = static_cast<std::uint8_t>((std::uint64_t{upper[i] - lower[i]} * m) >> 32);
        }
        for (; i < n; ++i) o[i] = clipped(i);
    }
}

// The means at the pixels of spans (every pixel when there are none) into out, which is not
// the source. r >= 1.
void MeansOfSpans(ConstByteMap source, std::uint8_t *out, int r, const ColumnSpan *spans, [[maybe_unused]] bool wide,
                  ScratchArena *scratch) {
    const SpanExtent e = spans ? ExtentOfSpans(spans, source.width, source.height, r) : SpanExtent{0, source.height, 0, source.width};
    if (e.empty()) return;
#if TAVRIN_HAS_WIDE
    if (wide && r <= 7 && BoxMeanNarrowWide(source, out, r, spans, e, scratch)) return;
#endif
    BoxMeanGeneral(source, out, r, spans, e, wide, scratch);
}

}  // namespace

void BoxMean(ConstByteMap source, ByteMap destination, int radius) {
    BoxMean(source, destination, radius, PreferredVectorForm());
}

void BoxMean(ConstByteMap source, ByteMap destination, int radius, VectorForm form, ScratchArena *scratch) {
    const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
    if (source.empty() || destination.width != source.width || destination.height != source.height) return;
    const int r = std::max(radius, 0);
    if (r == 0 || source.size() == 1) {  // every window holds the pixel alone
        if (destination.data != source.data) std::copy(source.data, source.data + source.size(), destination.data);
        return;
    }
    // When filtering in place, the result is collected aside and copied at the end.
    const ScratchScope scope(scratch);
    const bool inPlace = destination.data == source.data;
    ScratchBuffer<std::uint8_t> aside(scratch, inPlace ? source.size() : 0);
    std::uint8_t *out = inPlace ? aside.data() : destination.data;
    MeansOfSpans(source, out, r, nullptr, wide, scratch);
    if (inPlace) std::copy(aside.begin(), aside.end(), destination.data);
}

void BoxMeanOfSpans(ConstByteMap source, ByteMap destination, int radius, const ColumnSpan *spans, VectorForm form,
                    ScratchArena *scratch) {
    const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
    if (source.empty() || spans == nullptr || destination.width != source.width || destination.height != source.height ||
        destination.data == source.data)
        return;
    const int w = source.width, h = source.height;
    const ScratchScope scope(scratch);
    ScratchBuffer<ColumnSpan> clipped(scratch, static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const int begin = std::clamp(spans[y].begin, 0, w);
        clipped[static_cast<std::size_t>(y)] = {begin, std::clamp(spans[y].end, begin, w)};
    }
    const int r = std::max(radius, 0);
    if (r == 0 || source.size() == 1) {  // every window holds the pixel alone
        for (int y = 0; y < h; ++y) {
            const ColumnSpan s = clipped[static_cast<std::size_t>(y)];
            std::copy(source.row(y) + s.begin, source.row(y) + s.end, destination.row(y) + s.begin);
        }
        return;
    }
    MeansOfSpans(source, destination.data, r, clipped.data(), wide, scratch);
}

}  // namespace tavrin
