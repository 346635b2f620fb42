#include "match/BuildNearestNeighbours.h"

#include "match/BuildColumnIndex.h"
#include "match/MatchDistance.h"
#include "match/MatchDistanceLanes.h"
#include "match/MatchDistanceWide.h"
#include "match/PairGeometry.h"
#include "common/WideVectors.h"

#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {
constexpr int kColumnWindow = MatcherParams::kNeighbourColumnWindow;  // |dx| < 220
constexpr int kRowWindow = 320;                                        // |dy| < 320
constexpr int kDistanceLimit = 221;                                    // d < 221
// Inside the window MatchDistance scales by s = max(|dx|/150, |dy|/150) + 1 <= 3.
static_assert((kColumnWindow - 1) / kLookupSide + 1 <= 3 && (kRowWindow - 1) / kLookupSide + 1 <= 3);

// A counting neighbour j as a 16-bit key distance << 8 | j (distance below 221, position
// below 255): ascending keys are ascending distances, equal distances in visiting order.
// A position that does not count gets kNoKey, above every key.
constexpr std::uint16_t kNoKey = 0xFFFF;
static_assert(((kDistanceLimit - 1) << 8 | (MatcherParams::kMaxMinutiae - 1)) < kNoKey);

constexpr int kBlock = 8;
constexpr int kKeyCapacity = MatcherParams::kMaxMinutiae + kBlock;  // whole blocks

// The key of j seen from i, by the plain tests.
inline std::uint16_t PlainKey(const MatcherTables &tables, const MatchMinutia &mi, const MatchMinutia &mj, int j) {
    const int dx = mj.x - mi.x, dy = mj.y - mi.y;
    if (AbsInt(dy) >= kRowWindow || AbsInt(dx) >= kColumnWindow) return kNoKey;
    const int d = MatchDistance(tables, dx, dy).distance;
    return d < kDistanceLimit ? static_cast<std::uint16_t>(d << 8 | j) : kNoKey;
}

// Positions to visit from minutia i at x, from the column index: from the last minutia with
// x >= x_i + 220 (or the start) to the last with x >= x_i - 219. The |dx| test keeps exactly
// the minutiae less than 220 columns away; for a table sorted by x descending the range holds
// all of them.
struct SearchSpan {
    int first, last;
};
inline SearchSpan SpanOf(const ColumnIndex &index, int halfWidth, int n, int x) {
    const int cFirst = halfWidth + x + kColumnWindow;
    const int first = (cFirst <= 0 || cFirst > static_cast<int>(index.size()) - 1) ? 0 : index[static_cast<std::size_t>(cFirst)];
    return {first, ColumnEntry(index, halfWidth + x - (kColumnWindow - 1), n - 1)};
}

#if defined(__SSE2__)
// Row spans for the selection of many rows at once: whole blocks of sixteen rows; a row that
// spans no positions starts above every position.
constexpr int kSpanCapacity = MatcherParams::kMaxMinutiae + 2 * kBlock;
constexpr std::int16_t kNoSpanFirst = 0x7FFF;

// Coordinates up to this magnitude keep every difference inside 16-bit lanes; decoded
// templates stay below 512. Tables beyond it take the plain path.
constexpr int kNearestLaneCoordinate = 8000;
constexpr std::int16_t kFarAway = 16000;  // padding: outside every window

// Position j in lane j, padded by two blocks (the wide measuring reads sixteen from a block start).
constexpr int kPositionCapacity = MatcherParams::kMaxMinutiae + 2 * kBlock;
struct LanePositions {
    alignas(16) std::int16_t x[kPositionCapacity];
    alignas(16) std::int16_t y[kPositionCapacity];
    alignas(8) std::int16_t xyd[MatcherParams::kMaxMinutiae][4];  // x, y, direction, 0 of each position
};

// In the vector form the keys are stored with the top bit flipped, so that the signed
// 16-bit minimum (the only one SSE2 has) orders them as unsigned keys.
constexpr std::uint16_t kKeyBias = 0x8000;
constexpr std::uint16_t kNoKeyBiased = kNoKey ^ kKeyBias;

// Keys of the positions j0 .. j0 + 7 seen from i, stored at out; positions before first,
// past last or equal to i do not count. Distances come from the table cell of each lane, scaled as
// MatchDistance does (s = 1, 2 or 3 for every lane inside the window).
inline void BlockKeys(const MatcherTables &tables, const LanePositions &p, int j0, int i, int first, int last, int xi, int yi,
                      std::uint16_t *out, std::uint16_t *angles) {
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i j = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(j0)), lane);
    const __m128i dx = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p.x + j0)),
                                     _mm_set1_epi16(static_cast<short>(xi)));
    const __m128i dy = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p.y + j0)),
                                     _mm_set1_epi16(static_cast<short>(yi)));
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_max_epi16(dx, _mm_sub_epi16(zero, dx));
    const __m128i b = _mm_max_epi16(dy, _mm_sub_epi16(zero, dy));
    const __m128i counts =
        _mm_andnot_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(j, _mm_set1_epi16(static_cast<short>(i))),
                                                   _mm_cmplt_epi16(j, _mm_set1_epi16(static_cast<short>(first)))),
                                      _mm_cmpgt_epi16(j, _mm_set1_epi16(static_cast<short>(last)))),
                         _mm_and_si128(_mm_cmplt_epi16(a, _mm_set1_epi16(kColumnWindow)),
                                       _mm_cmplt_epi16(b, _mm_set1_epi16(kRowWindow))));
    // Distances as MatchDistance measures them (lanes outside the window are discarded); the
    // table angles are kept for the neighbours that end up in a slot.
    const PolarLanes cell = GeometryLanes(tables, dx, dy);
    _mm_store_si128(reinterpret_cast<__m128i *>(angles), cell.angle);
    const __m128i d = cell.distance;
    const __m128i keep = _mm_and_si128(counts, _mm_cmplt_epi16(d, _mm_set1_epi16(kDistanceLimit)));
    const __m128i key = _mm_or_si128(_mm_slli_epi16(d, 8), j);
    const __m128i unbiased = _mm_or_si128(_mm_and_si128(keep, key), _mm_andnot_si128(keep, _mm_set1_epi16(-1)));
    _mm_store_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(unbiased, _mm_set1_epi16(static_cast<short>(kKeyBias))));
}

// The minimum of all eight lanes, in every lane.
inline __m128i AllLanesMin(__m128i m) {
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_min_epi16(m, _mm_shufflehi_epi16(_mm_shufflelo_epi16(m, 0xB1), 0xB1));
}

// The lane-wise minimum of v[kLo .. kLo + kCount - 1], formed as a tree.
template <int kLo, int kCount>
inline __m128i TreeMin(const __m128i *v) {
    if constexpr (kCount == 1) return v[kLo];
    else return _mm_min_epi16(TreeMin<kLo, kCount / 2>(v), TreeMin<kLo + kCount / 2, kCount - kCount / 2>(v));
}

// The lanes of x equal to m become kNoKeyBiased (all-ones in the low 15 bits, top bit clear).
inline __m128i MarkUsed(__m128i x, __m128i m) {
    const __m128i hit = _mm_cmpeq_epi16(x, m);
    return _mm_or_si128(_mm_andnot_si128(hit, x), _mm_and_si128(hit, _mm_set1_epi16(static_cast<short>(kNoKeyBiased))));
}

// SmallestEight for a block count known at compile time: the blocks stay in registers and
// the minimum of each round is formed as a tree, so the chain from one round to the next is
// a few vector steps.
template <std::size_t... kQ>
inline int SmallestEightHeld(const std::uint16_t *keys, std::uint16_t *out, std::index_sequence<kQ...>) {
    constexpr int kBlocks = static_cast<int>(sizeof...(kQ));
    __m128i v[kBlocks] = {_mm_load_si128(reinterpret_cast<const __m128i *>(keys) + kQ)...};
    int found = 0;
    for (; found < MatcherParams::kSectors; ++found) {
        const __m128i m = AllLanesMin(TreeMin<0, kBlocks>(v));
        const std::uint16_t key = static_cast<std::uint16_t>(_mm_cvtsi128_si32(m));
        if (key == kNoKeyBiased) break;
        out[found] = key ^ kKeyBias;
        ((v[kQ] = MarkUsed(v[kQ], m)), ...);
    }
    return found;
}

// The up to eight smallest keys of keys[0 .. 8 * blocks - 1] in ascending order; returns
// how many there are. Each round takes the minimum of all lanes and marks it used.
inline int SmallestEight(std::uint16_t *keys, int blocks, std::uint16_t *out) {
    switch (blocks) {
    case 1: return SmallestEightHeld(keys, out, std::make_index_sequence<1>{});
    case 2: return SmallestEightHeld(keys, out, std::make_index_sequence<2>{});
    case 3: return SmallestEightHeld(keys, out, std::make_index_sequence<3>{});
    case 4: return SmallestEightHeld(keys, out, std::make_index_sequence<4>{});
    case 5: return SmallestEightHeld(keys, out, std::make_index_sequence<5>{});
    case 6: return SmallestEightHeld(keys, out, std::make_index_sequence<6>{});
    case 7: return SmallestEightHeld(keys, out, std::make_index_sequence<7>{});
    case 8: return SmallestEightHeld(keys, out, std::make_index_sequence<8>{});
    default: break;
    }
    __m128i *v = reinterpret_cast<__m128i *>(keys);
    int found = 0;
    for (; found < MatcherParams::kSectors; ++found) {
        __m128i m = _mm_load_si128(v);
        for (int q = 1; q < blocks; ++q) m = _mm_min_epi16(m, _mm_load_si128(v + q));
        m = AllLanesMin(m);
        const std::uint16_t key = static_cast<std::uint16_t>(_mm_cvtsi128_si32(m));
        if (key == kNoKeyBiased) break;
        out[found] = key ^ kKeyBias;
        // Marked used in whole vectors: a narrow store followed by the next round's wide
        // loads of the same place would stall.
        for (int q = 0; q < blocks; ++q) {
            const __m128i x = _mm_load_si128(v + q);
            _mm_store_si128(v + q, MarkUsed(x, m));
        }
    }
    return found;
}

#if TAVRIN_HAS_WIDE
// The selection with the instructions of the wide form: keys compared unsigned (the bias
// taken off once), the minimum of each round's lanes found by one minimum-position step, and
// the found key marked used by turning its lane into kNoKey (keys are distinct). Same
// results as SmallestEight.
template <int kLo, int kCount>
TAVRIN_WIDE inline __m128i TreeMinUnsigned(const __m128i *v) {
    if constexpr (kCount == 1) return v[kLo];
    else return _mm_min_epu16(TreeMinUnsigned<kLo, kCount / 2>(v), TreeMinUnsigned<kLo + kCount / 2, kCount - kCount / 2>(v));
}

template <std::size_t... kQ>
TAVRIN_WIDE inline int SmallestEightHeldWide(const std::uint16_t *keys, std::uint16_t *out, std::index_sequence<kQ...>) {
    constexpr int kBlocks = static_cast<int>(sizeof...(kQ));
    const __m128i bias = _mm_set1_epi16(static_cast<short>(kKeyBias));
    __m128i v[kBlocks] = {_mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(keys) + kQ), bias)...};
    int found = 0;
    for (; found < MatcherParams::kSectors; ++found) {
        const __m128i m = _mm_minpos_epu16(TreeMinUnsigned<0, kBlocks>(v));
        const std::uint16_t key = static_cast<std::uint16_t>(_mm_cvtsi128_si32(m));
        if (key == kNoKey) break;
        out[found] = key;
        const __m128i all = _mm_broadcastw_epi16(m);
        ((v[kQ] = _mm_or_si128(v[kQ], _mm_cmpeq_epi16(v[kQ], all))), ...);
    }
    return found;
}

TAVRIN_WIDE int SmallestEightWide(std::uint16_t *keys, int blocks, std::uint16_t *out) {
    switch (blocks) {
    case 1: return SmallestEightHeldWide(keys, out, std::make_index_sequence<1>{});
    case 2: return SmallestEightHeldWide(keys, out, std::make_index_sequence<2>{});
    case 3: return SmallestEightHeldWide(keys, out, std::make_index_sequence<3>{});
    case 4: return SmallestEightHeldWide(keys, out, std::make_index_sequence<4>{});
    case 5: return SmallestEightHeldWide(keys, out, std::make_index_sequence<5>{});
    case 6: return SmallestEightHeldWide(keys, out, std::make_index_sequence<6>{});
    case 7: return SmallestEightHeldWide(keys, out, std::make_index_sequence<7>{});
    case 8: return SmallestEightHeldWide(keys, out, std::make_index_sequence<8>{});
    default: return SmallestEight(keys, blocks, out);
    }
}
#endif

// The slots of a minutia are written eight at a time, as whole records of index, relative
// angle, two padding bytes, distance and direction difference.
static_assert(offsetof(NeighbourSlot, index) == 0 && offsetof(NeighbourSlot, relativeAngle) == 1 &&
              offsetof(NeighbourSlot, distance) == 4 && offsetof(NeighbourSlot, directionDiff) == 8 &&
              sizeof(NeighbourSlot) == 12 && sizeof(MatchMinutia::slots) == 96);

template <class AngleOf>
inline void FinishSlotsFromKeys(const LanePositions &p, __m128i keys, int kept, AngleOf angleOf, MatchMinutia &mi);

// The eight slots of mi from the kept keys nearest[0 .. kept - 1] (1 <= kept <= 8), in lanes:
// for each kept neighbour j its index and distance from the key, the relative angle from the
// table angle of the pair (angleOf(j)) turned by the signs of the vector, and the folded
// direction difference. Slots past kept are written all-ones, as they were on entry, so that
// the records are stored whole.
template <class AngleOf>
inline void FinishSlots(const LanePositions &p, const std::uint16_t *nearest, int kept, AngleOf angleOf, MatchMinutia &mi) {
    std::uint16_t key[MatcherParams::kSectors];
    for (int s = 0; s < MatcherParams::kSectors; ++s) key[s] = nearest[s < kept ? s : 0];
    const __m128i keys = _mm_setr_epi16(static_cast<short>(key[0]), static_cast<short>(key[1]), static_cast<short>(key[2]),
                                        static_cast<short>(key[3]), static_cast<short>(key[4]), static_cast<short>(key[5]),
                                        static_cast<short>(key[6]), static_cast<short>(key[7]));
    FinishSlotsFromKeys(p, keys, kept, angleOf, mi);
}

// FinishSlots from the eight keys in lanes, those past kept replaced by the first (so that
// every lane names a position).
template <class AngleOf>
inline void FinishSlotsFromKeys(const LanePositions &p, __m128i keys, int kept, AngleOf angleOf, MatchMinutia &mi) {
    // Per slot the position's x, y and direction, and the table angle in the fourth word.
    __m128i v[MatcherParams::kSectors];
    const auto load = [&](int j) {
        return _mm_insert_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p.xyd[j])), angleOf(j), 3);
    };
    v[0] = load(_mm_extract_epi16(keys, 0) & 0xFF);
    v[1] = load(_mm_extract_epi16(keys, 1) & 0xFF);
    v[2] = load(_mm_extract_epi16(keys, 2) & 0xFF);
    v[3] = load(_mm_extract_epi16(keys, 3) & 0xFF);
    v[4] = load(_mm_extract_epi16(keys, 4) & 0xFF);
    v[5] = load(_mm_extract_epi16(keys, 5) & 0xFF);
    v[6] = load(_mm_extract_epi16(keys, 6) & 0xFF);
    v[7] = load(_mm_extract_epi16(keys, 7) & 0xFF);
    const __m128i t01 = _mm_unpacklo_epi16(v[0], v[1]), t23 = _mm_unpacklo_epi16(v[2], v[3]);
    const __m128i t45 = _mm_unpacklo_epi16(v[4], v[5]), t67 = _mm_unpacklo_epi16(v[6], v[7]);
    const __m128i xy03 = _mm_unpacklo_epi32(t01, t23), da03 = _mm_unpackhi_epi32(t01, t23);
    const __m128i xy47 = _mm_unpacklo_epi32(t45, t67), da47 = _mm_unpackhi_epi32(t45, t67);
    const __m128i xj = _mm_unpacklo_epi64(xy03, xy47), yj = _mm_unpackhi_epi64(xy03, xy47);
    const __m128i dirj = _mm_unpacklo_epi64(da03, da47), table = _mm_unpackhi_epi64(da03, da47);

    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(-1);
    const __m128i diri = _mm_set1_epi16(mi.direction);
    const __m128i sx = _mm_cmplt_epi16(_mm_sub_epi16(xj, _mm_set1_epi16(static_cast<short>(mi.x))), zero);
    const __m128i sy = _mm_cmplt_epi16(_mm_sub_epi16(yj, _mm_set1_epi16(static_cast<short>(mi.y))), zero);
    __m128i theta = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(table, sx), sx), _mm_and_si128(sx, _mm_set1_epi16(64)));
    theta = _mm_add_epi16(_mm_sub_epi16(_mm_xor_si128(theta, sy), sy), _mm_and_si128(sy, _mm_set1_epi16(128)));
    const __m128i relative = _mm_and_si128(_mm_sub_epi16(theta, diri), _mm_set1_epi16(127));
    __m128i diff = _mm_sub_epi16(dirj, diri);
    diff = _mm_add_epi16(diff, _mm_and_si128(_mm_cmplt_epi16(diff, _mm_set1_epi16(-MatcherParams::kHalfTurn)),
                                             _mm_set1_epi16(MatcherParams::kDirectionRange)));
    diff = _mm_sub_epi16(diff, _mm_and_si128(_mm_cmpgt_epi16(diff, _mm_set1_epi16(MatcherParams::kHalfTurn)),
                                             _mm_set1_epi16(MatcherParams::kDirectionRange)));

    const __m128i empty = _mm_cmpgt_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), _mm_set1_epi16(static_cast<short>(kept)));
    const __m128i head = _mm_or_si128(_mm_or_si128(_mm_and_si128(keys, _mm_set1_epi16(0xFF)), _mm_slli_epi16(relative, 8)), empty);
    const __m128i distance = _mm_or_si128(_mm_srli_epi16(keys, 8), empty);
    diff = _mm_or_si128(diff, empty);
    const __m128i diffSign = _mm_srai_epi16(diff, 15);
    // 32-bit fields of slots 0-3 and 4-7: head with its padding bytes all-ones, distance
    // widened (all-ones when empty), direction difference sign-extended.
    const __m128i h[2] = {_mm_unpacklo_epi16(head, ones), _mm_unpackhi_epi16(head, ones)};
    const __m128i d[2] = {_mm_unpacklo_epi16(distance, empty), _mm_unpackhi_epi16(distance, empty)};
    const __m128i f[2] = {_mm_unpacklo_epi16(diff, diffSign), _mm_unpackhi_epi16(diff, diffSign)};
    __m128i *out = reinterpret_cast<__m128i *>(mi.slots);
    for (int q = 0; q < 2; ++q) {
        // Four records of three fields: (h0 d0 f0 h1) (d1 f1 h2 d2) (f2 h3 d3 f3).
        const __m128 hd = _mm_castsi128_ps(_mm_unpacklo_epi32(h[q], d[q]));   // h0 d0 h1 d1
        const __m128 fh = _mm_castsi128_ps(_mm_unpacklo_epi32(f[q], h[q]));   // f0 h0 f1 h1
        const __m128 df = _mm_castsi128_ps(_mm_unpacklo_epi32(d[q], f[q]));   // d0 f0 d1 f1
        const __m128 hdHi = _mm_castsi128_ps(_mm_unpackhi_epi32(h[q], d[q])); // h2 d2 h3 d3
        const __m128 fhHi = _mm_castsi128_ps(_mm_unpackhi_epi32(f[q], h[q])); // f2 h2 f3 h3
        const __m128 dfHi = _mm_castsi128_ps(_mm_unpackhi_epi32(d[q], f[q])); // d2 f2 d3 f3
        _mm_storeu_si128(out + 3 * q, _mm_castps_si128(_mm_shuffle_ps(hd, fh, _MM_SHUFFLE(3, 0, 1, 0))));
        _mm_storeu_si128(out + 3 * q + 1, _mm_castps_si128(_mm_shuffle_ps(df, hdHi, _MM_SHUFFLE(1, 0, 3, 2))));
        _mm_storeu_si128(out + 3 * q + 2, _mm_castps_si128(_mm_shuffle_ps(fhHi, dfHi, _MM_SHUFFLE(3, 2, 3, 0))));
    }
}

// Every pair of the table measured once for both minutiae and recorded both ways: the
// distance where less than 220 columns and 320 rows apart (the window; every lane inside it
// is measured exactly), kUnmeasured otherwise and on the diagonal. The table is taken in
// tiles of eight by eight positions: a tile above the diagonal is measured row by row and
// stored turned as well. Positions past n are far away (outside every window); their rows
// and columns are written but never read. When the table is sorted by x descending, the
// tiles of a row of tiles end where all pairs are 220 columns or more apart.
// The tile of rows i0 .. i0 + 7 and columns j0 .. j0 + 7 (j0 >= i0) of MeasurePairs, stored
// turned as well when above the diagonal.
inline void MeasureTile(const MatcherTables &tables, const LanePositions &p, int i0, int j0, PairGeometry &g) {
    const __m128i zero = _mm_setzero_si128(), unmeasured = _mm_set1_epi16(-1);
    const __m128i xj = _mm_load_si128(reinterpret_cast<const __m128i *>(p.x + j0));
    const __m128i yj = _mm_load_si128(reinterpret_cast<const __m128i *>(p.y + j0));
    __m128i d[kBlock], t[kBlock];
    for (int r = 0; r < kBlock; ++r) {
        const __m128i dx = _mm_sub_epi16(xj, _mm_set1_epi16(p.x[i0 + r]));
        const __m128i dy = _mm_sub_epi16(yj, _mm_set1_epi16(p.y[i0 + r]));
        const __m128i a = _mm_max_epi16(dx, _mm_sub_epi16(zero, dx));
        const __m128i b = _mm_max_epi16(dy, _mm_sub_epi16(zero, dy));
        const __m128i inside =
            _mm_and_si128(_mm_cmplt_epi16(a, _mm_set1_epi16(kColumnWindow)), _mm_cmplt_epi16(b, _mm_set1_epi16(kRowWindow)));
        const PolarLanes cell = GeometryLanes(tables, dx, dy);
        d[r] = _mm_or_si128(_mm_and_si128(inside, cell.distance), _mm_andnot_si128(inside, unmeasured));
        t[r] = cell.angle;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g.DistanceRow(i0 + r) + j0), d[r]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(g.AngleRow(i0 + r) + j0), _mm_packus_epi16(t[r], zero));
    }
    if (j0 == i0) {
        for (int r = 0; r < kBlock; ++r) g.DistanceRow(i0 + r)[i0 + r] = PairGeometry::kUnmeasured;
        return;
    }
    __m128i dT[kBlock], tT[kBlock];
    Transpose8(d, dT);
    Transpose8(t, tT);
    for (int c = 0; c < kBlock; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(g.DistanceRow(j0 + c) + i0), dT[c]);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(g.AngleRow(j0 + c) + i0), _mm_packus_epi16(tT[c], zero));
    }
}

void MeasurePairs(const MatcherTables &tables, const LanePositions &p, const MatchMinutia *table, int n, bool sorted,
                  PairGeometry &g) {
    for (int i0 = 0; i0 < n; i0 += kBlock) {
        const int lowestX = table[i0 + kBlock - 1 < n ? i0 + kBlock - 1 : n - 1].x;
        for (int j0 = i0; j0 < n; j0 += kBlock) {
            if (sorted && j0 > i0 && table[j0].x <= lowestX - kColumnWindow) break;
            MeasureTile(tables, p, i0, j0, g);
        }
    }
}

#if TAVRIN_HAS_WIDE
// MeasurePairs in tiles of eight rows by sixteen columns (two tiles of eight by eight side by
// side in the halves of 256-bit rows). The second tile of a row of tiles is measured even
// where the sorted walk of MeasurePairs would have stopped before it: all its pairs are then
// 220 columns or more apart and recorded as kUnmeasured, as they are left there. Where the
// second tile would hold only positions past n, the row of tiles ends in MeasureTile's eight
// by eight form (the columns past it keep the kUnmeasured of the reset).
TAVRIN_WIDE void MeasurePairsWide(const MatcherTables &tables, const LanePositions &p, const MatchMinutia *table, int n,
                                  bool sorted, PairGeometry &g) {
    const __m256i zero = _mm256_setzero_si256(), unmeasured = _mm256_set1_epi16(-1);
    for (int i0 = 0; i0 < n; i0 += kBlock) {
        const int lowestX = table[i0 + kBlock - 1 < n ? i0 + kBlock - 1 : n - 1].x;
        for (int j0 = i0; j0 < n; j0 += 2 * kBlock) {
            if (sorted && j0 > i0 && table[j0].x <= lowestX - kColumnWindow) break;
            if (j0 + kBlock >= n) {
                // The right half would hold positions past n only.
                MeasureTile(tables, p, i0, j0, g);
                continue;
            }
            const __m256i xj = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p.x + j0));
            const __m256i yj = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p.y + j0));
            __m256i d[kBlock], t[kBlock];
            for (int r = 0; r < kBlock; ++r) {
                const __m256i dx = _mm256_sub_epi16(xj, _mm256_set1_epi16(p.x[i0 + r]));
                const __m256i dy = _mm256_sub_epi16(yj, _mm256_set1_epi16(p.y[i0 + r]));
                const __m256i a = _mm256_max_epi16(dx, _mm256_sub_epi16(zero, dx));
                const __m256i b = _mm256_max_epi16(dy, _mm256_sub_epi16(zero, dy));
                const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(kColumnWindow), a),
                                                        _mm256_cmpgt_epi16(_mm256_set1_epi16(kRowWindow), b));
                const PolarWide cell = GeometryWide(tables, dx, dy);
                d[r] = _mm256_blendv_epi8(unmeasured, cell.distance, inside);
                t[r] = cell.angle;
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(g.DistanceRow(i0 + r) + j0), d[r]);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(g.AngleRow(i0 + r) + j0),
                                 _mm_packus_epi16(_mm256_castsi256_si128(t[r]), _mm256_extracti128_si256(t[r], 1)));
            }
            const bool diagonal = j0 == i0;
            if (diagonal)
                for (int r = 0; r < kBlock; ++r) g.DistanceRow(i0 + r)[i0 + r] = PairGeometry::kUnmeasured;
            __m256i dT[kBlock], tT[kBlock];
            Transpose8Wide(d, dT);
            Transpose8Wide(t, tT);
            for (int c = 0; c < kBlock; ++c) {
                const __m128i angles = _mm_packus_epi16(_mm256_castsi256_si128(tT[c]), _mm256_extracti128_si256(tT[c], 1));
                if (!diagonal) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(g.DistanceRow(j0 + c) + i0), _mm256_castsi256_si128(dT[c]));
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(g.AngleRow(j0 + c) + i0), angles);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(g.DistanceRow(j0 + kBlock + c) + i0),
                                 _mm256_extracti128_si256(dT[c], 1));
                _mm_storel_epi64(reinterpret_cast<__m128i *>(g.AngleRow(j0 + kBlock + c) + i0), _mm_srli_si128(angles, 8));
            }
        }
    }
}
#endif

// The eight nearest of eight rows at once, lane l holding row i0 + l. The pair geometry is
// symmetric, so the distances of those rows to position j are row j's entries at columns
// i0 .. i0 + 7. The keys of each position (kNoKey where outside the row's span from
// firsts[l] to lasts[l], unmeasured, or 221 or more away) are inserted into
// eight ascending lists by one minimum and maximum per list. Unlike a search for the
// minimum of a whole row, round after round, no step waits long for another. out[l]
// receives row i0 + l's eight smallest keys ascending, kNoKey past the keys found; positions
// jLo .. jHi cover every span.
inline void NearestEightRows(const PairGeometry &g, int i0, const std::int16_t *firsts, const std::int16_t *lasts, int jLo,
                             int jHi, std::uint16_t (*out)[MatcherParams::kSectors]) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(kKeyBias));
    const __m128i limit = _mm_set1_epi16(static_cast<short>((kDistanceLimit - 1) ^ kKeyBias));  // d < 221, biased
    const __m128i firstV = _mm_loadu_si128(reinterpret_cast<const __m128i *>(firsts + i0));
    const __m128i lastV = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lasts + i0));
    __m128i list[MatcherParams::kSectors];
    for (__m128i &v : list) v = _mm_set1_epi16(static_cast<short>(kNoKeyBiased));
    __m128i jv = _mm_set1_epi16(static_cast<short>(jLo));
    for (int j = jLo; j <= jHi; ++j, jv = _mm_add_epi16(jv, _mm_set1_epi16(1))) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g.DistanceRow(j) + i0));
        const __m128i drop = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(firstV, jv), _mm_cmpgt_epi16(jv, lastV)),
                                          _mm_cmpgt_epi16(_mm_xor_si128(d, bias), limit));
        __m128i x = _mm_xor_si128(_mm_or_si128(_mm_or_si128(_mm_slli_epi16(d, 8), jv), drop), bias);
        for (__m128i &v : list) {
            const __m128i low = _mm_min_epi16(v, x);
            x = _mm_max_epi16(v, x);
            v = low;
        }
    }
    __m128i rows[MatcherParams::kSectors];
    Transpose8(list, rows);
    for (int l = 0; l < MatcherParams::kSectors; ++l)
        _mm_store_si128(reinterpret_cast<__m128i *>(out[l]), _mm_xor_si128(rows[l], bias));
}

#if TAVRIN_HAS_WIDE
// NearestEightRows for sixteen rows, i0 .. i0 + 15, in 256-bit lanes; the same results.
TAVRIN_WIDE void NearestEightRowsWide(const PairGeometry &g, int i0, const std::int16_t *firsts, const std::int16_t *lasts,
                                      int jLo, int jHi, std::uint16_t (*out)[MatcherParams::kSectors]) {
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(kKeyBias));
    const __m256i limit = _mm256_set1_epi16(static_cast<short>((kDistanceLimit - 1) ^ kKeyBias));
    const __m256i firstV = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(firsts + i0));
    const __m256i lastV = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lasts + i0));
    __m256i list[MatcherParams::kSectors];
    for (__m256i &v : list) v = _mm256_set1_epi16(static_cast<short>(kNoKeyBiased));
    __m256i jv = _mm256_set1_epi16(static_cast<short>(jLo));
    for (int j = jLo; j <= jHi; ++j, jv = _mm256_add_epi16(jv, _mm256_set1_epi16(1))) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(g.DistanceRow(j) + i0));
        const __m256i drop = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi16(firstV, jv), _mm256_cmpgt_epi16(jv, lastV)),
                                             _mm256_cmpgt_epi16(_mm256_xor_si256(d, bias), limit));
        __m256i x = _mm256_xor_si256(_mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(d, 8), jv), drop), bias);
        for (__m256i &v : list) {
            const __m256i low = _mm256_min_epi16(v, x);
            x = _mm256_max_epi16(v, x);
            v = low;
        }
    }
    __m256i rows[MatcherParams::kSectors];
    Transpose8Wide(list, rows);
    for (int l = 0; l < MatcherParams::kSectors; ++l) {
        _mm_store_si128(reinterpret_cast<__m128i *>(out[l]), _mm_xor_si128(_mm256_castsi256_si128(rows[l]), _mm256_castsi256_si128(bias)));
        _mm_store_si128(reinterpret_cast<__m128i *>(out[kBlock + l]),
                        _mm_xor_si128(_mm256_extracti128_si256(rows[l], 1), _mm256_castsi256_si128(bias)));
    }
}
#endif

// How many of eight ascending keys are kept (those before the first kNoKey).
inline int KeptKeys(const std::uint16_t *keys) {
    const __m128i none = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(keys)), _mm_set1_epi16(-1));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(none)) | 0x10000u;
    return __builtin_ctz(mask) / 2;
}
#endif

// Fold by masks: the sign of the difference varies from slot to slot, so that Fold's
// branches would often be mispredicted. Same results as Fold.
constexpr int FoldWithoutBranches(int d) {
    return d + ((d + MatcherParams::kHalfTurn) >> 31 & MatcherParams::kDirectionRange) -
           ((MatcherParams::kHalfTurn - d) >> 31 & MatcherParams::kDirectionRange);
}
constexpr bool FoldsAgree() {
    for (int d = -(MatcherParams::kDirectionRange - 1); d < MatcherParams::kDirectionRange; ++d)
        if (FoldWithoutBranches(d) != Fold(d)) return false;
    return true;
}
static_assert(FoldsAgree(), "every difference of two directions folds as Fold does");

// The same selection without vector instructions: insertion into a list of eight.
inline int SmallestEightPlain(const std::uint16_t *keys, int count, std::uint16_t *out) {
    int kept = 0;
    for (int q = 0; q < count; ++q) {
        const std::uint16_t key = keys[q];
        if (key == kNoKey) continue;
        if (kept == MatcherParams::kSectors) {
            if (key > out[kept - 1]) continue;  // a ninth falls off
            --kept;
        }
        int p = kept;
        for (; p > 0 && out[p - 1] > key; --p) out[p] = out[p - 1];
        out[p] = key;
        ++kept;
    }
    return kept;
}

}  // namespace

void BuildNearestNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                            const ColumnIndex &index, PairGeometry *geometry, bool wide) {
    const int n = header.count;
#if !TAVRIN_HAS_WIDE
    (void)wide;
#endif
    const int w = header.halfWidth;
    if (geometry) geometry->Reset(n);
#if defined(__SSE2__)
    LanePositions positions;
    bool lanes = true;
    for (int k = 0; k < n; ++k) {
        lanes = lanes && AbsInt(table[k].x) <= kNearestLaneCoordinate && AbsInt(table[k].y) <= kNearestLaneCoordinate;
        positions.x[k] = static_cast<std::int16_t>(table[k].x);
        positions.y[k] = static_cast<std::int16_t>(table[k].y);
        positions.xyd[k][0] = positions.x[k];
        positions.xyd[k][1] = positions.y[k];
        positions.xyd[k][2] = table[k].direction;
        positions.xyd[k][3] = 0;
    }
    // Padding as far as any read goes: whole blocks of eight, plus the one block the wide
    // measuring reads past a block start below n.
    const int padded = ((n + kBlock - 1) & ~(kBlock - 1)) + kBlock;
    static_assert(((MatcherParams::kMaxMinutiae + kBlock - 1) & ~(kBlock - 1)) + kBlock <= kPositionCapacity);
    for (int k = n; k < padded; ++k) positions.x[k] = positions.y[k] = kFarAway;
    // With a pair geometry every pair is measured once for both minutiae, and the selections
    // read the recorded distances, many minutiae at once.
    const bool recorded = lanes && geometry;
    if (recorded) {
        bool sorted = true;
        for (int k = 1; k < n; ++k) sorted = sorted && table[k].x <= table[k - 1].x;
#if TAVRIN_HAS_WIDE
        if (wide) MeasurePairsWide(tables, positions, table, n, sorted, *geometry);
        else
#endif
        MeasurePairs(tables, positions, table, n, sorted, *geometry);
        // The spans of the rows (rows past n and rows without positions to visit span none),
        // then their selections eight or sixteen rows at a time.
        alignas(32) std::int16_t firsts[kSpanCapacity], lasts[kSpanCapacity];
        for (int i = 0; i < n; ++i) {
            const SearchSpan span = SpanOf(index, w, n, table[i].x);
            firsts[i] = static_cast<std::int16_t>(span.first <= span.last ? span.first : kNoSpanFirst);
            lasts[i] = static_cast<std::int16_t>(span.first <= span.last ? span.last : -1);
        }
        for (int i = n; i < kSpanCapacity; ++i) {
            firsts[i] = kNoSpanFirst;
            lasts[i] = -1;
        }
        const PairGeometry &g = *geometry;
#if TAVRIN_HAS_WIDE
        const int step = wide ? 2 * kBlock : kBlock;
#else
        const int step = kBlock;
#endif
        alignas(16) std::uint16_t selected[2 * kBlock][MatcherParams::kSectors];
        for (int i0 = 0; i0 < n; i0 += step) {
            const int rows = n - i0 < step ? n - i0 : step;
            int jLo = n, jHi = -1;
            for (int l = 0; l < rows; ++l) {
                if (lasts[i0 + l] < 0) continue;
                jLo = firsts[i0 + l] < jLo ? firsts[i0 + l] : jLo;
                jHi = lasts[i0 + l] > jHi ? lasts[i0 + l] : jHi;
            }
            if (jLo <= jHi) {
#if TAVRIN_HAS_WIDE
                if (wide) NearestEightRowsWide(g, i0, firsts, lasts, jLo, jHi, selected);
                else
#endif
                NearestEightRows(g, i0, firsts, lasts, jLo, jHi, selected);
            }
            for (int l = 0; l < rows; ++l) {
                const int i = i0 + l;
                const int kept = jLo <= jHi ? KeptKeys(selected[l]) : 0;
                if (kept > 0) {
                    const std::uint8_t *rowAngles = g.AngleRow(i);
                    const __m128i keys = _mm_load_si128(reinterpret_cast<const __m128i *>(selected[l]));
                    const __m128i firstKey = _mm_unpacklo_epi64(_mm_shufflelo_epi16(keys, 0), _mm_shufflelo_epi16(keys, 0));
                    const __m128i none = _mm_cmpeq_epi16(keys, _mm_set1_epi16(-1));
                    const __m128i filled = _mm_or_si128(_mm_andnot_si128(none, keys), _mm_and_si128(none, firstKey));
                    FinishSlotsFromKeys(positions, filled, kept, [&](int j) { return rowAngles[j]; }, table[i]);
                } else {
                    std::memset(static_cast<void *>(table[i].slots), 0xFF, sizeof table[i].slots);
                }
            }
        }
        return;
    }
#endif
    alignas(16) std::uint16_t keys[kKeyCapacity];
#if defined(__SSE2__)
    alignas(16) std::uint16_t tableAngles[kKeyCapacity];  // table angles of the measured positions
#endif
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        const SearchSpan span = SpanOf(index, w, n, mi.x);
        const int first = span.first, last = span.last;
        // The eight smallest keys, ascending: a new neighbour goes before the first strictly
        // farther one and a ninth falls off, as in a visit in increasing position.
        std::uint16_t nearest[MatcherParams::kSectors];
        std::uint8_t angles[MatcherParams::kSectors];  // relative angle of each kept neighbour
        int kept = 0;
        if (first <= last) {
#if defined(__SSE2__)
            if (lanes) {
                // Blocks aligned to the lanes; positions before first are masked in the lanes (a
                // narrow store there, read back at once by the selection's wide loads, would stall).
                const int start = first & ~(kBlock - 1);
                const int blocks = (last - start) / kBlock + 1;
                for (int q = 0; q < blocks; ++q)
                    BlockKeys(tables, positions, start + kBlock * q, i, first, last, mi.x, mi.y, keys + kBlock * q,
                              tableAngles + kBlock * q);
#if TAVRIN_HAS_WIDE
                kept = wide ? SmallestEightWide(keys, blocks, nearest) : SmallestEight(keys, blocks, nearest);
#else
                kept = SmallestEight(keys, blocks, nearest);
#endif
                // The direction of each kept vector from its table angle and the signs, as
                // MatchDistance turns it.
                if (kept > 0) {
                    FinishSlots(positions, nearest, kept, [&](int j) { return tableAngles[j - start]; }, mi);
                    continue;
                }
            } else
#endif
            {
                for (int j = first; j <= last; ++j) keys[j - first] = j == i ? kNoKey : PlainKey(tables, mi, table[j], j);
                kept = SmallestEightPlain(keys, last - first + 1, nearest);
                for (int s = 0; s < kept; ++s) {
                    const MatchMinutia &mj = table[nearest[s] & 0xFF];
                    angles[s] = static_cast<std::uint8_t>(RelativePolar(tables, mj.x - mi.x, mj.y - mi.y, mi.direction).angle);
                }
            }
        }
        for (int s = 0; s < kept; ++s) {
            NeighbourSlot &slot = mi.slots[s];
            const int j = nearest[s] & 0xFF;
            const MatchMinutia &mj = table[j];
            slot.index = static_cast<std::uint8_t>(j);
            slot.distance = nearest[s] >> 8;
            slot.relativeAngle = angles[s];
            slot.directionDiff = FoldWithoutBranches(mj.direction - mi.direction);
        }
        // The rest empty: the slots are not expected empty on entry.
        std::memset(static_cast<void *>(mi.slots + kept), 0xFF, sizeof(NeighbourSlot) * static_cast<std::size_t>(MatcherParams::kSectors - kept));
    }
}

}  // namespace tavrin
