// MatchDistance of sixteen vectors at once in 256-bit lanes: the same steps as the eight-lane
// form of MatchDistanceLanes.h, lane for lane, for the functions marked TAVRIN_WIDE (every
// helper here carries the marker too, so it is compiled for AVX2 only and inlined into them).
// Identical to MatchDistance for sides below kFastScaleLimit.
#pragma once

#include "common/WideVectors.h"
#include "match/MatchDistanceLanes.h"

#if TAVRIN_HAS_WIDE

namespace tavrin {

struct PolarWide {
    __m256i distance;
    __m256i angle;  // absolute direction 0..128 from MatchDistanceWide; the table angle from GeometryWide
};

// Distance and table angle t of each lane, as GeometryLanes. The table cells are read lane by
// lane (scalar loads from the stored cell numbers), which on the processors measured is
// faster than a gather.
TAVRIN_WIDE inline PolarWide GeometryWide(const MatcherTables &t, __m256i dx, __m256i dy) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i a = _mm256_max_epi16(dx, _mm256_sub_epi16(zero, dx));
    const __m256i b = _mm256_max_epi16(dy, _mm256_sub_epi16(zero, dy));
    const __m256i q = _mm256_mulhi_epu16(_mm256_max_epi16(a, b), _mm256_set1_epi16(437));
    __m256i r = _mm256_set1_epi16(static_cast<short>(kScaleReciprocal[2]));
    for (int k = 2; k <= 6; ++k)
        r = _mm256_add_epi16(r, _mm256_and_si256(_mm256_cmpgt_epi16(q, _mm256_set1_epi16(static_cast<short>(k - 1))),
                                                 _mm256_set1_epi16(static_cast<short>(kScaleReciprocal[k + 1] - kScaleReciprocal[k]))));
    const __m256i unscaled = _mm256_cmpeq_epi16(q, zero);
    // Sides of unspecified lanes are clamped into the table before the reads.
    const __m256i side = _mm256_set1_epi16(kLookupSide - 1);
    const __m256i as = _mm256_min_epi16(_mm256_blendv_epi8(_mm256_mulhi_epu16(a, r), a, unscaled), side);
    const __m256i bs = _mm256_min_epi16(_mm256_blendv_epi8(_mm256_mulhi_epu16(b, r), b, unscaled), side);
    const __m256i safeCell = _mm256_add_epi16(_mm256_mullo_epi16(as, _mm256_set1_epi16(kLookupSide)), bs);
    alignas(32) std::uint16_t cell[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cell), safeCell);
    const std::uint16_t *g = t.geometry;
    __m128i lo = _mm_cvtsi32_si128(g[cell[0]]), hi = _mm_cvtsi32_si128(g[cell[8]]);
    lo = _mm_insert_epi16(lo, g[cell[1]], 1);
    hi = _mm_insert_epi16(hi, g[cell[9]], 1);
    lo = _mm_insert_epi16(lo, g[cell[2]], 2);
    hi = _mm_insert_epi16(hi, g[cell[10]], 2);
    lo = _mm_insert_epi16(lo, g[cell[3]], 3);
    hi = _mm_insert_epi16(hi, g[cell[11]], 3);
    lo = _mm_insert_epi16(lo, g[cell[4]], 4);
    hi = _mm_insert_epi16(hi, g[cell[12]], 4);
    lo = _mm_insert_epi16(lo, g[cell[5]], 5);
    hi = _mm_insert_epi16(hi, g[cell[13]], 5);
    lo = _mm_insert_epi16(lo, g[cell[6]], 6);
    hi = _mm_insert_epi16(hi, g[cell[14]], 6);
    lo = _mm_insert_epi16(lo, g[cell[7]], 7);
    hi = _mm_insert_epi16(hi, g[cell[15]], 7);
    const __m256i geometry = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    const __m256i s = _mm256_add_epi16(q, _mm256_set1_epi16(1));
    return {_mm256_mullo_epi16(_mm256_and_si256(geometry, _mm256_set1_epi16(0xFF)), s), _mm256_srli_epi16(geometry, 8)};
}

// DirectionLanes in sixteen lanes.
TAVRIN_WIDE inline __m256i DirectionWide(__m256i t, __m256i negativeX, __m256i negativeY) {
    const __m256i sx = negativeX, sy = negativeY;
    const __m256i theta =
        _mm256_add_epi16(_mm256_sub_epi16(_mm256_xor_si256(t, sx), sx), _mm256_and_si256(sx, _mm256_set1_epi16(64)));
    return _mm256_add_epi16(_mm256_sub_epi16(_mm256_xor_si256(theta, sy), sy), _mm256_and_si256(sy, _mm256_set1_epi16(128)));
}

TAVRIN_WIDE inline PolarWide MatchDistanceWide(const MatcherTables &t, __m256i dx, __m256i dy) {
    const PolarWide cell = GeometryWide(t, dx, dy);
    return {cell.distance, DirectionWide(cell.angle, _mm256_srai_epi16(dx, 15), _mm256_srai_epi16(dy, 15))};
}

// MatchDistanceBothWaysLanes in sixteen lanes.
TAVRIN_WIDE inline void MatchDistanceBothWaysWide(const MatcherTables &t, __m256i dx, __m256i dy, PolarWide &forward,
                                                  PolarWide &backward) {
    const PolarWide cell = GeometryWide(t, dx, dy);
    const __m256i zero = _mm256_setzero_si256();
    forward = {cell.distance, DirectionWide(cell.angle, _mm256_srai_epi16(dx, 15), _mm256_srai_epi16(dy, 15))};
    backward = {cell.distance, DirectionWide(cell.angle, _mm256_cmpgt_epi16(dx, zero), _mm256_cmpgt_epi16(dy, zero))};
}

// Transpose8 in each 128-bit half: out[c] lane l of a half = in[l] lane c of that half.
TAVRIN_WIDE inline void Transpose8Wide(const __m256i *in, __m256i *out) {
    const __m256i a0 = _mm256_unpacklo_epi16(in[0], in[1]), a1 = _mm256_unpackhi_epi16(in[0], in[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(in[2], in[3]), a3 = _mm256_unpackhi_epi16(in[2], in[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(in[4], in[5]), a5 = _mm256_unpackhi_epi16(in[4], in[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(in[6], in[7]), a7 = _mm256_unpackhi_epi16(in[6], in[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    out[0] = _mm256_unpacklo_epi64(b0, b4);
    out[1] = _mm256_unpackhi_epi64(b0, b4);
    out[2] = _mm256_unpacklo_epi64(b1, b5);
    out[3] = _mm256_unpackhi_epi64(b1, b5);
    out[4] = _mm256_unpacklo_epi64(b2, b6);
    out[5] = _mm256_unpackhi_epi64(b2, b6);
    out[6] = _mm256_unpacklo_epi64(b3, b7);
    out[7] = _mm256_unpackhi_epi64(b3, b7);
}

// Two 128-bit rows as the halves of one 256-bit row.
TAVRIN_WIDE inline __m256i LoadHalves(const void *low, const void *high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i *>(low))),
                                   _mm_loadu_si128(static_cast<const __m128i *>(high)), 1);
}

}  // namespace tavrin

#endif
