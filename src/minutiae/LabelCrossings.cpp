#include "minutiae/LabelCrossings.h"

#include <algorithm>

#include "common/WideVectors.h"

namespace tavrin {

namespace {

// Ring R, UR, U, UL, L, DL, D, DR of the pixel at p, low bits only.
inline int CrossingSum(const std::uint8_t *p, std::ptrdiff_t w) {
    const int n[8] = {p[1] & 1, p[1 - w] & 1, p[-w] & 1, p[-1 - w] & 1, p[-1] & 1, p[w - 1] & 1, p[w] & 1, p[w + 1] & 1};
    int s = 0;
    for (int k = 0; k < 8; ++k) s += n[k] != n[(k + 1) & 7];
    return s;
}

void LabelColumnByColumn(ByteMap image, int x0, int x1, int y0, int y1) {
    const int w = image.width;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t *p = image.data + static_cast<std::ptrdiff_t>(y) * w + x;
            if (*p == 0) continue;
            *p = CrossingCode(CrossingSum(p, w));
        }
    }
}

#if TAVRIN_HAS_WIDE
// The labelling in rows, thirty-two pixels at a time, when it gives what the column order
// gives. A pixel read by a later one matters only through its low bit, so the order makes no
// difference unless some nonzero pixel changes its low bit while a nonzero neighbour is still
// to read it. The first pass looks for such a pixel (then the caller labels column by
// column); the second labels in place.
struct RingLanes {
    __m256i sum, anyNeighbour;
};

TAVRIN_WIDE inline __m256i LoadAt(const std::uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

TAVRIN_WIDE inline RingLanes Ring(const std::uint8_t *p, std::ptrdiff_t w) {
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i v[8] = {LoadAt(p + 1),     LoadAt(p + 1 - w), LoadAt(p - w), LoadAt(p - 1 - w),
                          LoadAt(p - 1),     LoadAt(p + w - 1), LoadAt(p + w), LoadAt(p + w + 1)};
    __m256i sum = _mm256_setzero_si256(), any = _mm256_setzero_si256();
    for (int k = 0; k < 8; ++k) {
        sum = _mm256_add_epi8(sum, _mm256_and_si256(_mm256_xor_si256(v[k], v[(k + 1) & 7]), one));
        any = _mm256_or_si256(any, v[k]);
    }
    return {sum, any};
}

// Codes of crossing sums 0..8 (odd sums never occur).
TAVRIN_WIDE inline __m256i CodesOf(__m256i sum) {
    const __m256i table = _mm256_setr_epi8(kSkelNone, 0, kSkelEnding, 0, kSkelRidge, 0, kSkelBifurcation, 0, kSkelCrossing, 0, 0, 0,
                                           0, 0, 0, 0, kSkelNone, 0, kSkelEnding, 0, kSkelRidge, 0, kSkelBifurcation, 0,
                                           kSkelCrossing, 0, 0, 0, 0, 0, 0, 0);
    return _mm256_shuffle_epi8(table, sum);
}

// True when the labelling of the region in rows gives the column order's result.
TAVRIN_WIDE bool RowOrderIsExact(ByteMap image, int x0, int x1, int y0, int y1) {
    const std::ptrdiff_t w = image.width;
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    __m256i bad = zero;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *row = image.row(y);
        int x = x0;
        for (; x + 32 <= x1; x += 32) {
            const std::uint8_t *p = row + x;
            const __m256i v = LoadAt(p);
            const RingLanes ring = Ring(p, w);
            const __m256i flips = _mm256_and_si256(_mm256_xor_si256(v, CodesOf(ring.sum)), one);
            const __m256i nonzero = _mm256_andnot_si256(_mm256_cmpeq_epi8(v, zero), _mm256_cmpeq_epi8(flips, one));
            bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_cmpeq_epi8(ring.anyNeighbour, zero), nonzero));
        }
        for (; x < x1; ++x) {
            const std::uint8_t *p = row + x;
            if (*p == 0) continue;
            const std::uint8_t code = CrossingCode(CrossingSum(p, w));
            const bool neighbour = (p[1] | p[1 - w] | p[-w] | p[-1 - w] | p[-1] | p[w - 1] | p[w] | p[w + 1]) != 0;
            if (((*p ^ code) & 1) && neighbour) return false;
        }
    }
    return _mm256_testz_si256(bad, bad) != 0;
}

TAVRIN_WIDE void LabelRowByRow(ByteMap image, int x0, int x1, int y0, int y1) {
    const std::ptrdiff_t w = image.width;
    const __m256i zero = _mm256_setzero_si256();
    for (int y = y0; y < y1; ++y) {
        std::uint8_t *row = image.row(y);
        int x = x0;
        for (; x + 32 <= x1; x += 32) {
            std::uint8_t *p = row + x;
            const __m256i v = LoadAt(p);
            const __m256i codes = CodesOf(Ring(p, w).sum);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm256_blendv_epi8(codes, zero, _mm256_cmpeq_epi8(v, zero)));
        }
        for (; x < x1; ++x) {
            std::uint8_t *p = row + x;
            if (*p != 0) *p = CrossingCode(CrossingSum(p, w));
        }
    }
}
#endif

}  // namespace

void LabelCrossings(ByteMap image, SkeletonRegion region) {
    const int x0 = std::max(region.x0, 2), x1 = std::min(region.x1, image.width - 1);
    const int y0 = std::max(region.y0, 8), y1 = std::min(region.y1, image.height - 1);
    if (x0 >= x1 || y0 >= y1) return;
#if TAVRIN_HAS_WIDE
    if (WideVectorsAvailable() && RowOrderIsExact(image, x0, x1, y0, y1)) return LabelRowByRow(image, x0, x1, y0, y1);
#endif
    LabelColumnByColumn(image, x0, x1, y0, y1);
}

}  // namespace tavrin
