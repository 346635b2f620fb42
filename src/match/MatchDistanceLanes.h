// MatchDistance of eight vectors at once in 16-bit lanes, for the neighbour searches that
// measure every pair of minutiae. Only the table reads are made lane by lane. Identical to
// MatchDistance for sides below kFastScaleLimit (every difference of two template
// coordinates); the callers take the plain path for tables beyond that.
#pragma once

#include "match/MatchDistance.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tavrin {

// Coordinates up to this magnitude keep every difference below kFastScaleLimit.
constexpr int kLaneCoordinate = 511;
static_assert(2 * kLaneCoordinate < kFastScaleLimit);

struct PolarLanes {
    __m128i distance;
    __m128i angle;  // absolute direction 0..128, as MatchDistance
};

// The geometry table entries (distance | table angle << 8) at eight cells, read lane by lane.
inline __m128i GeometryCells(const MatcherTables &t, __m128i cell) {
    __m128i g = _mm_cvtsi32_si128(t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 0))]);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 1))], 1);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 2))], 2);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 3))], 3);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 4))], 4);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 5))], 5);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 6))], 6);
    g = _mm_insert_epi16(g, t.geometry[static_cast<std::uint16_t>(_mm_extract_epi16(cell, 7))], 7);
    return g;
}

// Distance and table angle t (not yet turned by the signs) of each lane. Lanes whose sides
// are not below kFastScaleLimit give unspecified values (never used), and every lane with
// sides below 32768 reads inside the table.
inline PolarLanes GeometryLanes(const MatcherTables &t, __m128i dx, __m128i dy) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_max_epi16(dx, _mm_sub_epi16(zero, dx));
    const __m128i b = _mm_max_epi16(dy, _mm_sub_epi16(zero, dy));
    // q = s - 1 = floor(longer / 150) = (longer * 437) >> 16 for longer below 4566.
    const __m128i q = _mm_mulhi_epu16(_mm_max_epi16(a, b), _mm_set1_epi16(437));
    // The rounded-up reciprocal of s (kScaleReciprocal) chosen by steps over q = 1..6.
    __m128i r = _mm_set1_epi16(static_cast<short>(kScaleReciprocal[2]));
    for (int k = 2; k <= 6; ++k)
        r = _mm_add_epi16(r, _mm_and_si128(_mm_cmpgt_epi16(q, _mm_set1_epi16(static_cast<short>(k - 1))),
                                           _mm_set1_epi16(static_cast<short>(kScaleReciprocal[k + 1] - kScaleReciprocal[k]))));
    const __m128i unscaled = _mm_cmpeq_epi16(q, zero);  // s = 1: the sides themselves
    // Sides of unspecified lanes are clamped into the table before the reads.
    auto scaled = [&](__m128i v) {
        const __m128i w = _mm_or_si128(_mm_and_si128(unscaled, v), _mm_andnot_si128(unscaled, _mm_mulhi_epu16(v, r)));
        return _mm_min_epi16(w, _mm_set1_epi16(kLookupSide - 1));
    };
    const __m128i safeCell = _mm_add_epi16(_mm_mullo_epi16(scaled(a), _mm_set1_epi16(kLookupSide)), scaled(b));
    const __m128i g = GeometryCells(t, safeCell);
    const __m128i s = _mm_add_epi16(q, _mm_set1_epi16(1));
    return {_mm_mullo_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFF)), s), _mm_srli_epi16(g, 8)};
}

// The table angle t of a cell turned into the direction of a vector with the given signs
// (all-ones lanes where the component is negative): t, or 64 - t when dx < 0; then
// 128 - theta when dy < 0.
inline __m128i DirectionLanes(__m128i t, __m128i negativeX, __m128i negativeY) {
    const __m128i sx = negativeX, sy = negativeY;
    __m128i theta = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(t, sx), sx), _mm_and_si128(sx, _mm_set1_epi16(64)));
    return _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(theta, sy), sy), _mm_and_si128(sy, _mm_set1_epi16(128)));
}

inline PolarLanes MatchDistanceLanes(const MatcherTables &t, __m128i dx, __m128i dy) {
    const PolarLanes cell = GeometryLanes(t, dx, dy);
    return {cell.distance, DirectionLanes(cell.angle, _mm_srai_epi16(dx, 15), _mm_srai_epi16(dy, 15))};
}

// MatchDistance of (dx, dy) and of (-dx, -dy) from one set of table reads, as
// MatchDistanceBothWays.
inline void MatchDistanceBothWaysLanes(const MatcherTables &t, __m128i dx, __m128i dy, PolarLanes &forward,
                                       PolarLanes &backward) {
    const PolarLanes cell = GeometryLanes(t, dx, dy);
    const __m128i zero = _mm_setzero_si128();
    forward = {cell.distance, DirectionLanes(cell.angle, _mm_srai_epi16(dx, 15), _mm_srai_epi16(dy, 15))};
    backward = {cell.distance, DirectionLanes(cell.angle, _mm_cmpgt_epi16(dx, zero), _mm_cmpgt_epi16(dy, zero))};
}

// Rows to columns: out[c] lane l = in[l] lane c.
inline void Transpose8(const __m128i *in, __m128i *out) {
    const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]), a1 = _mm_unpackhi_epi16(in[0], in[1]);
    const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]), a3 = _mm_unpackhi_epi16(in[2], in[3]);
    const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]), a5 = _mm_unpackhi_epi16(in[4], in[5]);
    const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]), a7 = _mm_unpackhi_epi16(in[6], in[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace tavrin
#endif
