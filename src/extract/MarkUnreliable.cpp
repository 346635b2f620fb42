/*
 * Counts the reliable pixels in a square window round each pixel and sets the mask bit where they
 * are too few. Both forms keep one count per column for the rows now in the window, and moving
 * down a row adds the entering row and subtracts the leaving one. The wide form then takes each
 * window count as a difference of prefix sums, while the baseline slides a running count along the
 * row. Only orientation is written; reliability supplies all the counts.
 */
#include "extract/MarkUnreliable.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/RowSums.h"
#include "common/WideVectors.h"
#include "extract/OrientationTables.h"

namespace tavrin {
namespace {

constexpr int kReliableBelow = 205;

#if TAVRIN_HAS_WIDE
// Reliable-pixel indicators (1 below 205) of one row.
TAVRIN_WIDE void Indicators(const std::uint8_t *p, int w, std::uint8_t *to) {
    int x = 0;
    const __m256i bound = _mm256_set1_epi8(static_cast<char>(kReliableBelow - 1));
    for (; x + 32 <= w; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x));
        // The minimum with 204 equals v exactly when v <= 204, which gives an unsigned test where
        // the byte comparison for order is signed.
        const __m256i reliable = _mm256_cmpeq_epi8(_mm256_min_epu8(v, bound), v);  // v <= 204
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + x), _mm256_and_si256(reliable, _mm256_set1_epi8(1)));
    }
    for (; x < w; ++x) to[x] = p[x] < kReliableBelow;
}

// The same counts as the baseline form below: column counts and prefix sums in 256-bit
// lanes, and the window counts of the interior columns eight at a time.
TAVRIN_WIDE void MarkUnreliableWide(ByteMap orientation, ConstByteMap reliability, int r, std::int64_t limit,
                                    ScratchArena *scratch) {
    const int w = orientation.width;
    const int h = orientation.height;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint32_t> column(scratch, static_cast<std::size_t>(w), 0), prefix(scratch, static_cast<std::size_t>(w) + 1);
    ScratchBuffer<std::uint8_t> enters(scratch, static_cast<std::size_t>(w)), leaves(scratch, static_cast<std::size_t>(w));
    // Loads the window of row 0, clipped at the last row. The main loop therefore updates the
    // counts only from row 1 on.
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        Indicators(reliability.row(y), w, enters.data());
        UpdateColumnSumsWide(column.data(), enters.data(), nullptr, w);
    }
    // Counts stay below 2^31 (width x height), so a signed comparison is exact.
    const __m256i limitVector = _mm256_set1_epi32(static_cast<int>(std::min<std::int64_t>(limit, 0x7FFFFFFF)));
    // Between these bounds the window is not clipped at either side. With w = 100 and r = 12 they
    // are 12 and 88; when w <= 2r they coincide and the scalar code handles the whole row.
    const int interiorBegin = std::min(r, w), interiorEnd = std::max(interiorBegin, w - r);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            const bool in = y + r < h, out = y - r - 1 >= 0;
            if (in) Indicators(reliability.row(y + r), w, enters.data());
            if (out) Indicators(reliability.row(y - r - 1), w, leaves.data());
            if (in || out) UpdateColumnSumsWide(column.data(), in ? enters.data() : nullptr, out ? leaves.data() : nullptr, w);
        }
        PrefixSumsWide(column.data(), prefix.data(), w);
        const std::uint32_t *p = prefix.data();
        std::uint8_t *code = orientation.row(y);
        auto mark = [&](int x) {
            // p[k] sums columns 0 .. k - 1, so the difference covers x0 .. x1 - 1. For w = 100, r
            // = 12 and x = 5 that is p[18] - p[0], columns 0 to 17.
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            if (static_cast<std::int64_t>(p[x1] - p[x0]) <= limit) code[x] |= kMaskedBit;
        };
        int x = 0;
        for (; x < interiorBegin; ++x) mark(x);
        // The last lane reads at most p[w], the final entry of the prefix sums.
        for (; x + 8 <= interiorEnd; x += 8) {
            const __m256i count = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x + r + 1)),
                                                   _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x - r)));
            // count <= limit: the pixel's mark bit, eight lanes packed to eight bytes in order.
            const __m256i enough = _mm256_cmpgt_epi32(count, limitVector);
            // Packing the two 128-bit halves keeps the pixels in order; a 256-bit pack would work
            // within each half and interleave them.
            const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(enough), _mm256_extracti128_si256(enough, 1));
            const __m128i marks = _mm_andnot_si128(_mm_packs_epi16(words, words), _mm_set1_epi8(static_cast<char>(kMaskedBit)));
            __m128i *at = reinterpret_cast<__m128i *>(code + x);
            _mm_storel_epi64(at, _mm_or_si128(_mm_loadl_epi64(at), marks));
        }
        for (; x < w; ++x) mark(x);
    }
}
#endif

}  // namespace

void MarkUnreliable(ByteMap orientation, ConstByteMap reliability, int radius, ScratchArena *scratch) {
    if (orientation.empty() || reliability.width != orientation.width || reliability.height != orientation.height)
        return;
    const int w = orientation.width;
    const int h = orientation.height;
    const int r = std::max(radius, 0);
    const std::int64_t side = 2LL * r + 1;
    // Taken from the full window even where it is clipped. For r = 12 the limit is 312 of 625, so
    // a corner pixel, whose window holds at most 169, is masked whatever its reliability.
    const std::int64_t limit = side * side / 2;
#if TAVRIN_HAS_WIDE
    if (WideVectorsAvailable()) return MarkUnreliableWide(orientation, reliability, r, limit, scratch);
#endif

    const ScratchScope scope(scratch);
    ScratchBuffer<std::int32_t> column(scratch, static_cast<std::size_t>(w), 0);  // reliable pixels per column band
    auto add = [&](int y, int sign) {
        const std::uint8_t *p = reliability.row(y);
        for (int x = 0; x < w; ++x) column[x] += sign * (p[x] < kReliableBelow);
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) add(y, 1);
    for (int y = 0; y < h; ++y) {
        // The window of row y spans y - r .. y + r, so row y + r enters and row y - r - 1 leaves,
        // each only if it exists.
        if (y > 0) {
            if (y + r < h) add(y + r, 1);
            if (y - r - 1 >= 0) add(y - r - 1, -1);
        }
        // Starts afresh on each row with the clipped window of x = 0, columns 0 .. r; later pixels
        // add column x + r and drop column x - r - 1.
        std::int64_t count = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x) count += column[x];
        std::uint8_t *code = orientation.row(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w) count += column[x + r];
                if (x - r - 1 >= 0) count -= column[x - r - 1];
            }
            if (count <= limit) code[x] |= kMaskedBit;
        }
    }
}

}  // namespace tavrin
