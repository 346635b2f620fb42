#include "extract/MajorityFill.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/RowSums.h"
#include "common/WideVectors.h"

namespace tavrin {

void MajorityFill(ByteMap mask, int radius) {
    if (mask.empty()) return;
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
    // From here the window sums stay below 2^32 and the limit fits 32 bits.
    const std::uint32_t need = static_cast<std::uint32_t>(limit);

    // Fingerprint indicators (1 where the mask is 0) of the rows the column counts still
    // need: rows are filled in place, so every row is kept as it was before its fill until it
    // has left the window (r + 2 rows: y - r - 1 .. y).
    const int kept = r + 2;
    std::vector<std::uint8_t> ring(static_cast<std::size_t>(std::min(kept, h)) * w);
    auto saved = [&](int y) { return ring.data() + static_cast<std::size_t>(y % kept) * w; };
    std::vector<std::uint8_t> ahead(static_cast<std::size_t>(w));  // indicators of a row not yet filled
    auto indicators = [&](int y, std::uint8_t *to) {
        const std::uint8_t *p = mask.row(y);
        for (int x = 0; x < w; ++x) to[x] = p[x] == 0;
    };

    std::vector<std::uint32_t> column(static_cast<std::size_t>(w), 0);  // fingerprint pixels per column band
    std::vector<std::uint32_t> prefix(static_cast<std::size_t>(w) + 1);
    // The running sums in 256-bit lanes where the processor has them (the same integers).
    [[maybe_unused]] const bool wide = WideVectorsAvailable();
    auto update = [&](const std::uint8_t *enters, const std::uint8_t *leaves) {
#if TAVRIN_HAS_WIDE
        if (wide) return UpdateColumnSumsWide(column.data(), enters, leaves, w);
#endif
        UpdateColumnSums(column.data(), enters, leaves, w);
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        indicators(y, ahead.data());
        update(ahead.data(), nullptr);
    }
    const int interiorBegin = std::min(r, w);
    const int interiorEnd = std::max(interiorBegin, w - r);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            const std::uint8_t *enters = nullptr;
            if (y + r < h) {
                indicators(y + r, ahead.data());
                enters = ahead.data();
            }
            const std::uint8_t *leaves = y - r - 1 >= 0 ? saved(y - r - 1) : nullptr;
            if (enters || leaves) update(enters, leaves);
        }
#if TAVRIN_HAS_WIDE
        if (wide)
            PrefixSumsWide(column.data(), prefix.data(), w);
        else
#endif
            PrefixSums(column.data(), prefix.data(), w);
        indicators(y, saved(y));  // row y as it was, before its fill
        const std::uint32_t *p = prefix.data();
        std::uint8_t *out = mask.row(y);
        auto vote = [&](int x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            if (p[x1] - p[x0] < need) out[x] = 1;
        };
        for (int x = 0; x < interiorBegin; ++x) vote(x);
        int x = interiorBegin;
#if defined(__SSE2__)
        // Counts and limit are at most width x height < 2^31 here: a signed comparison is exact.
        const __m128i limitVector = _mm_set1_epi32(static_cast<int>(need));
        const __m128i ones = _mm_set1_epi8(1);
        auto below = [&](int at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at + r + 1));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at - r));
            return _mm_cmpgt_epi32(limitVector, _mm_sub_epi32(a, b));
        };
        for (; x + 16 <= interiorEnd; x += 16) {
            const __m128i b01 = _mm_packs_epi32(below(x), below(x + 4));
            const __m128i b23 = _mm_packs_epi32(below(x + 8), below(x + 12));
            const __m128i turn = _mm_packs_epi16(b01, b23);  // 0xFF where the count is below the limit
            __m128i *o = reinterpret_cast<__m128i *>(out + x);
            const __m128i v = _mm_loadu_si128(o);
            _mm_storeu_si128(o, _mm_or_si128(_mm_and_si128(turn, ones), _mm_andnot_si128(turn, v)));
        }
#endif
        for (; x < interiorEnd; ++x) vote(x);
        for (; x < w; ++x) vote(x);
    }
}

}  // namespace tavrin
