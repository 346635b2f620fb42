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
// The labelling in rows, sixteen pixels at a time, when it gives what the column order gives.
// A pixel read by a later one matters only through its low bit, so the order makes no
// difference unless some nonzero pixel changes its low bit while a nonzero neighbour is still
// to read it. The first pass looks for such a pixel (then the caller labels column by
// column); the second labels in place. A row's last group may overlap the one before: a
// pixel labelled again from labelled neighbours gets the same code.
struct RingLanes {
    __m128i sum, anyNeighbour;
};

TAVRIN_WIDE inline __m128i LoadAt(const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

TAVRIN_WIDE inline RingLanes Ring(const std::uint8_t *p, std::ptrdiff_t w) {
    const __m128i one = _mm_set1_epi8(1);
    const __m128i v[8] = {LoadAt(p + 1), LoadAt(p + 1 - w), LoadAt(p - w), LoadAt(p - 1 - w),
                          LoadAt(p - 1), LoadAt(p + w - 1), LoadAt(p + w), LoadAt(p + w + 1)};
    __m128i sum = _mm_setzero_si128(), any = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        sum = _mm_add_epi8(sum, _mm_and_si128(_mm_xor_si128(v[k], v[(k + 1) & 7]), one));
        any = _mm_or_si128(any, v[k]);
    }
    return {sum, any};
}

// Codes of crossing sums 0..8 (odd sums never occur).
TAVRIN_WIDE inline __m128i CodesOf(__m128i sum) {
    const __m128i table = _mm_setr_epi8(kSkelNone, 0, kSkelEnding, 0, kSkelRidge, 0, kSkelBifurcation, 0, kSkelCrossing, 0, 0,
                                        0, 0, 0, 0, 0);
    return _mm_shuffle_epi8(table, sum);
}

// The group starts of a row: every 16 from x0, the last one ending at x1.
inline int NextGroup(int x, int x1) { return x + 32 <= x1 ? x + 16 : (x + 16 < x1 ? x1 - 16 : x1); }

// True when the labelling of the region in rows gives the column order's result.
TAVRIN_WIDE bool RowOrderIsExact(ByteMap image, int x0, int x1, int y0, int y1) {
    const std::ptrdiff_t w = image.width;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    __m128i bad = zero;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *row = image.row(y);
        for (int x = x0; x < x1; x = NextGroup(x, x1)) {
            const std::uint8_t *p = row + x;
            const __m128i v = LoadAt(p);
            const RingLanes ring = Ring(p, w);
            const __m128i flips = _mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(v, CodesOf(ring.sum)), one), one);
            const __m128i changing = _mm_andnot_si128(_mm_cmpeq_epi8(v, zero), flips);  // nonzero, low bit changes
            bad = _mm_or_si128(bad, _mm_andnot_si128(_mm_cmpeq_epi8(ring.anyNeighbour, zero), changing));
        }
    }
    return _mm_movemask_epi8(bad) == 0;
}

TAVRIN_WIDE void LabelRowByRow(ByteMap image, int x0, int x1, int y0, int y1) {
    const std::ptrdiff_t w = image.width;
    const __m128i zero = _mm_setzero_si128();
    for (int y = y0; y < y1; ++y) {
        std::uint8_t *row = image.row(y);
        for (int x = x0; x < x1; x = NextGroup(x, x1)) {
            std::uint8_t *p = row + x;
            const __m128i v = LoadAt(p);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm_blendv_epi8(CodesOf(Ring(p, w).sum), zero, _mm_cmpeq_epi8(v, zero)));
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
    if (x1 - x0 >= 16 && WideVectorsAvailable() && RowOrderIsExact(image, x0, x1, y0, y1))
        return LabelRowByRow(image, x0, x1, y0, y1);
#endif
    LabelColumnByColumn(image, x0, x1, y0, y1);
}

}  // namespace tavrin
