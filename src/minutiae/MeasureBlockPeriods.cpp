#include "minutiae/MeasureBlockPeriods.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {
namespace {

constexpr int kDarkLimit = 230;   // a minimum brighter than this is no ridge
constexpr int kBrightLimit = 20;  // a maximum darker than this is no valley

bool IsInterior(int c, int r, int columns, int rows) { return c >= 1 && r >= 1 && c <= columns - 2 && r <= rows - 2; }

}  // namespace

// The list has room for 10 extremes; further ones (a signature oscillating faster than any
// ridge period the measure accepts) are ignored.
//
// Position j (1..22) is a candidate minimum when its sample is at most both neighbours and at
// most 230, a candidate maximum when it is at least both and at least 20, three equal samples
// being neither (no other sample is at most and at least both neighbours). A candidate is taken unless one of its kind was taken
// one or two positions before: that one is then among the last two entries.
RidgeExtrema FindRidgeExtrema(const RidgeSignature &signature) {
    unsigned minima = 0, maxima = 0;  // bit j: position j
#if defined(__SSE2__)
    alignas(16) std::uint8_t padded[48] = {};
    std::memcpy(padded, signature.sample.data(), kSignatureLength);
    for (int base = 0; base < 32; base += 16) {  // positions base + 1 .. base + 16
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(padded + base));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded + base + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded + base + 2));
        const __m128i flat = _mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c));
        const __m128i low = _mm_andnot_si128(flat, _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, b), b), _mm_cmpeq_epi8(_mm_min_epu8(c, b), b)));
        const __m128i high = _mm_andnot_si128(flat,
                                              _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, b), b), _mm_cmpeq_epi8(_mm_max_epu8(c, b), b)));
        const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(b, _mm_set1_epi8(static_cast<char>(kDarkLimit))), b);
        const __m128i bright = _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(static_cast<char>(kBrightLimit))), b);
        minima |= static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(low, dark))) << (base + 1);
        maxima |= static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(high, bright))) << (base + 1);
    }
#else
    const auto &sig = signature.sample;
    for (int j = 1; j <= kSignatureLength - 2; ++j) {
        const int a = sig[j - 1], b = sig[j], c = sig[j + 1];
        if (a == b && b == c) continue;
        if (b <= a && b <= c) minima |= static_cast<unsigned>(b <= kDarkLimit) << j;
        else if (b >= a && b >= c) maxima |= static_cast<unsigned>(b >= kBrightLimit) << j;
    }
#endif
    constexpr unsigned kPositions = ((1u << (kSignatureLength - 1)) - 1) & ~1u;  // 1 .. 22
    minima &= kPositions;
    maxima &= kPositions;
    RidgeExtrema e;
    unsigned takenMinima = 0, takenMaxima = 0;
    for (unsigned candidates = minima | maxima; candidates && e.count < kMaxExtrema; candidates &= candidates - 1) {
        const int j = __builtin_ctz(candidates);
        const unsigned bit = 1u << j, recent = (bit >> 1) | (bit >> 2);
        std::uint8_t kind;
        if (minima & bit) {
            if (takenMinima & recent) continue;
            takenMinima |= bit;
            kind = kExtremumMinimum;
        } else {
            if (takenMaxima & recent) continue;
            takenMaxima |= bit;
            kind = kExtremumMaximum;
        }
        e.position[e.count] = static_cast<std::uint8_t>(j);
        e.kind[e.count] = kind;
        ++e.count;
    }
    return e;
}

int PeriodFromExtrema(const RidgeExtrema &e) {
    for (int i = 1; i < e.count; ++i)
        if (e.kind[i] == e.kind[i - 1]) return kPeriodUnusable;
    int code = kPeriodUnusable;
    for (std::uint8_t kind : {kExtremumMinimum, kExtremumMaximum}) {
        int first = -1, last = -1, n = 0;
        for (int i = 0; i < e.count; ++i) {
            if (e.kind[i] != kind) continue;
            if (first < 0) first = e.position[i];
            last = e.position[i];
            ++n;
        }
        if (n >= 2) {
            code = 10 * (last - first) / (n - 1);
            break;
        }
    }
    if (code == kPeriodUnusable && e.count >= 2) code = 20 * (e.position[1] - e.position[0]);
    return code >= kPeriodMin && code <= kPeriodMax ? code : kPeriodUnusable;
}

int CheckExtremaRegularity(const RidgeExtrema &e, const RidgeSignature &signature, int code) {
    if (code <= 0) return code;
    const int tolerance = code <= 90 ? 2 : code <= 110 ? 3 : 4;
    const int contrastFloor = code <= 90 ? 15 : 25;
    int previousSpacing = 0;
    for (int i = 1; i < e.count; ++i) {
        const int spacing = e.position[i] - e.position[i - 1];
        if (i >= 2 && std::abs(spacing - previousSpacing) > tolerance) return kPeriodIrregular;
        if (std::abs(signature.sample[e.position[i]] - signature.sample[e.position[i - 1]]) < contrastFloor)
            return kPeriodWeak;
        previousSpacing = spacing;
    }
    return code;
}

// The window of block (c, r) is clipped to rows and columns 1 .. size - 1. Each row keeps the
// sum and number of the positive codes over five columns about every column; a block turned
// into an outlier leaves the sums of its row, which later blocks read.
void RejectPeriodOutliers(ConstByteMap blockClasses, Int32Map codes, ScratchArena *scratch) {
    const int columns = codes.width, rows = codes.height;
    if (columns < 3 || rows < 3) return;
    const std::size_t cells = static_cast<std::size_t>(columns) * rows;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::int32_t> sums(scratch, cells, 0), counts(scratch, cells, 0);  // (c, r): columns c - 2 .. c + 2 of row r
    ScratchBuffer<std::int32_t> positive(scratch, static_cast<std::size_t>(columns) + 4, 0), present(scratch, positive.size(), 0);
    for (int r = 1; r < rows; ++r) {
        const std::int32_t *row = &codes.at(0, r);
        for (int c = 0; c < columns; ++c) {  // column c at c + 2; column 0 and beyond the grid count nothing
            positive[c + 2] = c >= 1 && row[c] > 0 ? row[c] : 0;
            present[c + 2] = c >= 1 && row[c] > 0;
        }
        std::int32_t *sum = &sums[static_cast<std::size_t>(r) * columns], *count = &counts[static_cast<std::size_t>(r) * columns];
        std::int32_t s = positive[1] + positive[2] + positive[3] + positive[4], n = present[1] + present[2] + present[3] + present[4];
        for (int c = 1; c <= columns - 2; ++c) {  // s: columns c - 3 .. c + 1 on entry
            s += positive[c + 4] - positive[c - 1];
            n += present[c + 4] - present[c - 1];
            sum[c] = s;
            count[c] = n;
        }
    }
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= columns - 2; ++c) {
            const int v = codes.at(c, r);
            if (blockClasses.at(c, r) >= kNoDirectionClass || v < 0) continue;
            int sum = v > 0 ? -v : 0, count = v > 0 ? -1 : 0;  // without the block itself
            for (int rr = std::max(1, r - 2); rr <= std::min(rows - 1, r + 2); ++rr) {
                sum += sums[static_cast<std::size_t>(rr) * columns + c];
                count += counts[static_cast<std::size_t>(rr) * columns + c];
            }
            if (count > 0 && std::abs(sum / count - v) > 20) {
                codes.at(c, r) = kPeriodOutlier;
                if (v > 0)
                    for (int cc = std::max(1, c - 2); cc <= std::min(columns - 2, c + 2); ++cc) {
                        sums[static_cast<std::size_t>(r) * columns + cc] -= v;
                        counts[static_cast<std::size_t>(r) * columns + cc] -= 1;
                    }
            }
        }
    }
}

void MeasureBlockPeriods(ConstByteMap blockClasses, std::span<const RidgeSignature> signatures, Int32Map codes,
                         ScratchArena *scratch) {
    if (codes.empty() || blockClasses.width != codes.width || blockClasses.height != codes.height ||
        signatures.size() < codes.size())
        return;
    const int columns = codes.width, rows = codes.height;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            int &code = codes.at(c, r);
            code = kPeriodNone;
            if (!IsInterior(c, r, columns, rows) || blockClasses.at(c, r) >= kNoDirectionClass) continue;
            const RidgeSignature &sig = signatures[static_cast<std::size_t>(r) * columns + c];
            const RidgeExtrema extrema = FindRidgeExtrema(sig);
            code = CheckExtremaRegularity(extrema, sig, PeriodFromExtrema(extrema));
        }
    }
    RejectPeriodOutliers(blockClasses, codes, scratch);
}

}  // namespace tavrin
