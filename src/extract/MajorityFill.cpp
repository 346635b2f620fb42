#include "extract/MajorityFill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/RowSums.h"
#include "common/ScratchArena.h"

namespace tavrin {
namespace {

#if TAVRIN_HAS_WIDE
// out[i] = 1 wherever counts[i] < need, for 0 <= i < n (counts and need below 2^15). From 16
// on, the last block overlaps the one before it, which gives the same bytes again.
TAVRIN_WIDE void VoteWide(const WindowSums16 &counts, int n, int need, std::uint8_t *out) {
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(need));
    const __m256i ones = _mm256_set1_epi8(1);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i below = _mm256_packs_epi16(_mm256_cmpgt_epi16(limit, WindowSixteen(counts, i)),
                                                 _mm256_cmpgt_epi16(limit, WindowSixteen(counts, i + 16)));
        __m256i *o = reinterpret_cast<__m256i *>(out + i);
        _mm256_storeu_si256(o, _mm256_blendv_epi8(_mm256_loadu_si256(o), ones, _mm256_permute4x64_epi64(below, 0xD8)));
    }
    if (i < n && n >= 16) {
        for (;; i += 16) {
            if (i + 16 > n) i = n - 16;
            const __m256i below = _mm256_cmpgt_epi16(limit, WindowSixteen(counts, i));
            const __m128i turn = _mm_packs_epi16(_mm256_castsi256_si128(below), _mm256_extracti128_si256(below, 1));
            __m128i *o = reinterpret_cast<__m128i *>(out + i);
            _mm_storeu_si128(o, _mm_blendv_epi8(_mm_loadu_si128(o), _mm_set1_epi8(1), turn));
            if (i + 16 == n) return;
        }
    }
    for (; i < n; ++i)
        if (counts[i] < need) out[i] = 1;
}

// The zero counts in 16-bit lanes ((2r + 1)^2 < 2^15).
TAVRIN_WIDE void MajorityFillNarrowWide(ByteMap mask, int r, int need, const ColumnSpan *spans, const SpanExtent &e,
                                        ScratchArena *scratch) {
    const int w = mask.width, h = mask.height;
    // Rows are filled in place: every row that may change is kept as it was until it has
    // left the window (r + 2 rows: y - r - 1 .. y).
    const int kept = r + 2;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> ring(scratch, static_cast<std::size_t>(std::min(kept, h)) * w, 0);
    const int margin = RoundUp16(r);  // zero columns left of the map
    ScratchBuffer<std::uint16_t> column(scratch, static_cast<std::size_t>(margin + w + r + 48), 0);
    ScratchBuffer<std::uint16_t> prefix(scratch, static_cast<std::size_t>(WindowPrefixSize(w, r)) + 16, 0);
    std::uint16_t *band = column.data() + margin;
    const int lo = e.lo, span = e.hi - e.lo;
    // Row y as it was: its copy when it may have changed, else the row itself.
    auto original = [&](int y) {
        return y >= e.yBegin && !spans[y].empty() ? ring.data() + static_cast<std::size_t>(y % kept) * w : mask.row(y);
    };

    for (int y = std::max(0, e.yBegin - r); y <= std::min(h - 1, e.yBegin + r); ++y)
        UpdateZeroCounts16Wide(band + lo, mask.row(y) + lo, nullptr, span);
    for (int y = e.yBegin; y < e.yEnd; ++y) {
        if (y > e.yBegin) {
            const std::uint8_t *enters = y + r < h ? mask.row(y + r) + lo : nullptr;
            const std::uint8_t *leaves = y - r - 1 >= 0 ? original(y - r - 1) + lo : nullptr;
            UpdateZeroCounts16Wide(band + lo, enters, leaves, span);
        }
        const ColumnSpan s = spans[y];
        if (s.empty()) continue;
        std::memcpy(original(y) + lo, mask.row(y) + lo, static_cast<std::size_t>(span));
        VoteWide(WindowSums16Wide(band + s.begin, r, prefix.data(), s.end - s.begin), s.end - s.begin, need, mask.row(y) + s.begin);
    }
}
#endif

// Any radius, in 32-bit counts.
void MajorityFillGeneral(ByteMap mask, int r, std::uint32_t need, const ColumnSpan *spans, const SpanExtent &e,
                         [[maybe_unused]] bool wide, ScratchArena *scratch) {
    const int w = mask.width, h = mask.height;
    // Fingerprint indicators (1 where the mask is 0) of the rows the column counts still
    // need: every row that may change keeps its indicators as they were before its fill
    // until it has left the window (r + 2 rows: y - r - 1 .. y).
    const int kept = r + 2;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> ring(scratch, static_cast<std::size_t>(std::min(kept, h)) * w, 0);
    ScratchBuffer<std::uint8_t> enterRow(scratch, static_cast<std::size_t>(w), 0), leaveRow(scratch, static_cast<std::size_t>(w), 0);
    const int lo = e.lo, span = e.hi - e.lo;
    auto indicators = [&](const std::uint8_t *p, std::uint8_t *to) {
        for (int x = lo; x < e.hi; ++x) to[x] = p[x] == 0;
    };
    auto saved = [&](int y) { return ring.data() + static_cast<std::size_t>(y % kept) * w; };
    auto mayChange = [&](int y) { return y >= e.yBegin && !spans[y].empty(); };

    // Zero columns r wide on either side of the map.
    ScratchBuffer<std::uint32_t> column(scratch, static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r), 0);
    ScratchBuffer<std::uint32_t> prefix(scratch, static_cast<std::size_t>(w) + 2 * static_cast<std::size_t>(r) + 1, 0);
    std::uint32_t *band = column.data() + r;
    auto update = [&](const std::uint8_t *enters, const std::uint8_t *leaves) {
        const std::uint8_t *in = enters ? enters + lo : nullptr, *out = leaves ? leaves + lo : nullptr;
#if TAVRIN_HAS_WIDE
        if (wide) return UpdateColumnSumsWide(band + lo, in, out, span);
#endif
        UpdateColumnSums(band + lo, in, out, span);
    };
    for (int y = std::max(0, e.yBegin - r); y <= std::min(h - 1, e.yBegin + r); ++y) {
        indicators(mask.row(y), enterRow.data());
        update(enterRow.data(), nullptr);
    }
    for (int y = e.yBegin; y < e.yEnd; ++y) {
        if (y > e.yBegin) {
            const std::uint8_t *enters = nullptr, *leaves = nullptr;
            if (y + r < h) {
                indicators(mask.row(y + r), enterRow.data());
                enters = enterRow.data();
            }
            if (y - r - 1 >= 0) {
                if (mayChange(y - r - 1)) {
                    leaves = saved(y - r - 1);
                } else {
                    indicators(mask.row(y - r - 1), leaveRow.data());
                    leaves = leaveRow.data();
                }
            }
            if (enters || leaves) update(enters, leaves);
        }
        const ColumnSpan s = spans[y];
        if (s.empty()) continue;
        indicators(mask.row(y), saved(y));  // row y as it was, before its fill
        // p[k] counts the columns s.begin - r .. s.begin - r + k - 1.
        const int n = s.end - s.begin;
#if TAVRIN_HAS_WIDE
        if (wide)
            PrefixSumsWide(band + s.begin - r, prefix.data(), n + 2 * r);
        else
#endif
            PrefixSums(band + s.begin - r, prefix.data(), n + 2 * r);
        const std::uint32_t *lower = prefix.data(), *upper = prefix.data() + 2 * r + 1;
        std::uint8_t *out = mask.row(y) + s.begin;
        int i = 0;
#if defined(__SSE2__)
        // Counts and limit are at most width x height < 2^31 here: a signed comparison is exact.
        const __m128i limitVector = _mm_set1_epi32(static_cast<int>(need));
        const __m128i ones = _mm_set1_epi8(1);
        auto below = [&](int at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(upper + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lower + at));
            return _mm_cmpgt_epi32(limitVector, _mm_sub_epi32(a, b));
        };
        for (; i + 16 <= n; i += 16) {
            const __m128i b01 = _mm_packs_epi32(below(i), below(i + 4));
            const __m128i b23 = _mm_packs_epi32(below(i + 8), below(i + 12));
            const __m128i turn = _mm_packs_epi16(b01, b23);  // 0xFF where the count is below the limit
            __m128i *o = reinterpret_cast<__m128i *>(out + i);
            const __m128i v = _mm_loadu_si128(o);
            _mm_storeu_si128(o, _mm_or_si128(_mm_and_si128(turn, ones), _mm_andnot_si128(turn, v)));
        }
#endif
        for (; i < n; ++i)
            if (upper[i] - lower[i] < need) out[i] = 1;
    }
}

}  // namespace

void MajorityFill(ByteMap mask, int radius) { MajorityFill(mask, radius, PreferredVectorForm()); }

void MajorityFill(ByteMap mask, int radius, VectorForm form, ScratchArena *scratch) {
    if (mask.empty()) return;
    const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
    const int w = mask.width;
    const int h = mask.height;
    const int r = std::max(radius, 0);
    const std::int64_t side = 2LL * r + 1;
    const std::int64_t limit = side * side / 2 + 1;
    // A clipped window holds at most min(side, h) x min(side, w) pixels: when even that stays
    // below the limit, every pixel turns to background.
    const std::int64_t largest = std::min<std::int64_t>(side, h) * std::min<std::int64_t>(side, w);
    if (largest < limit) {
        std::fill(mask.data, mask.data + mask.size(), std::uint8_t{1});
        return;
    }
    // From here the window sums stay below 2^32 and the limit fits 32 bits. A pixel that is
    // 1 stays 1 whatever its count: only the spans of other pixels are voted on, and only
    // the rows and columns their windows reach are counted.
    const ScratchScope scope(scratch);
    ScratchBuffer<ColumnSpan> spans(scratch, static_cast<std::size_t>(h));
    FindSpans(mask, 1, false, spans.data());
    const SpanExtent e = ExtentOfSpans(spans.data(), w, h, r);
    if (e.empty()) return;
#if TAVRIN_HAS_WIDE
    if (wide && side * side < 32768) return MajorityFillNarrowWide(mask, r, static_cast<int>(limit), spans.data(), e, scratch);
#endif
    MajorityFillGeneral(mask, r, static_cast<std::uint32_t>(limit), spans.data(), e, wide, scratch);
}

}  // namespace tavrin
