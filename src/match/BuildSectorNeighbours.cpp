#include "match/BuildSectorNeighbours.h"

#include <cstddef>

#include "match/BuildColumnIndex.h"
#include "match/MatchDistance.h"
#include "match/MatchDistanceLanes.h"
#include "match/MatchDistanceWide.h"

namespace tavrin {

namespace {

// A slot candidate as one sort key: distance, then the neighbour's position, then the
// relative angle. For one owner the pairs are visited in increasing position of the other
// minutia (first as the later minutia of earlier pairs, then as the earlier one), and a
// slot changes only for a strictly smaller distance: the slot ends up holding the smallest
// key of its sector, whatever the order in which the keys are offered.
constexpr std::uint64_t kEmptyKey = ~std::uint64_t{0};
using SlotKeys = std::uint64_t[MatcherParams::kMaxMinutiae][MatcherParams::kSectors];

inline std::uint64_t SlotKey(std::uint32_t distance, int neighbour, int angle) {
    return std::uint64_t{distance} << 32 | static_cast<std::uint64_t>(neighbour) << 8 | static_cast<std::uint64_t>(angle);
}

// Keeps the smaller key without a branch: which one wins is as unpredictable as the data.
inline void KeepSmaller(std::uint64_t &slot, std::uint64_t key) { slot = key < slot ? key : slot; }

// The sector of a key: its relative angle / 16.
inline int KeySector(std::uint64_t key) { return static_cast<int>(key & 0x7F) / MatcherParams::kSectorWidth; }

// The pairs (i, j), i < j <= limit(i), one at a time.
void OfferPairsPlain(const MatcherTables &tables, const MatchHeader &header, const MatchMinutia *table,
                     const ColumnIndex &index, SlotKeys &keys) {
    const int n = header.count;
    for (int i = 0; i < n; ++i) {
        const MatchMinutia &mi = table[i];
        const int limit = SearchLimit(header, index, mi.x);
        for (int j = i + 1; j <= limit; ++j) {
            const MatchMinutia &mj = table[j];
            const PolarVector v = MatchDistance(tables, mj.x - mi.x, mj.y - mi.y);
            const std::uint32_t d = static_cast<std::uint32_t>(v.distance);
            // Owner i: the vector i -> j relative to dir_i.
            const std::uint64_t ki = SlotKey(d, j, (v.angle - mi.direction) & 127);
            KeepSmaller(keys[i][KeySector(ki)], ki);
            // Owner j: the opposite vector j -> i relative to dir_j, (r + dir_i - dir_j + 192) mod 128.
            const std::uint64_t kj = SlotKey(d, i, (v.angle + 64 - mj.direction) & 127);
            KeepSmaller(keys[j][KeySector(kj)], kj);
        }
    }
}

#if defined(__SSE2__)
constexpr int kBlock = 8;
constexpr int kLaneCapacity = MatcherParams::kMaxMinutiae + kBlock;

// In the lane form every distance is below 65536 (sides below kFastScaleLimit), so a key
// fits 32 bits: distance << 16 | position << 8 | angle, ordered exactly like SlotKey.
constexpr std::uint32_t kEmptyKey32 = ~std::uint32_t{0};
using SlotKeys32 = std::uint32_t[MatcherParams::kMaxMinutiae][MatcherParams::kSectors];
inline void KeepSmaller(std::uint32_t &slot, std::uint32_t key) { slot = key < slot ? key : slot; }
inline int KeySector(std::uint32_t key) { return static_cast<int>(key & 0x7F) / MatcherParams::kSectorWidth; }

// The same pairs eight at a time: i against j .. j + 7, measured in lanes; the keys are then
// offered lane by lane.
void OfferPairsLanes(const MatcherTables &tables, const MatchHeader &header, const MatchMinutia *table,
                     const ColumnIndex &index, SlotKeys32 &keys) {
    const int n = header.count;
    alignas(16) std::int16_t x[kLaneCapacity], y[kLaneCapacity], dir[kLaneCapacity];
    for (int k = 0; k < n; ++k) {
        x[k] = static_cast<std::int16_t>(table[k].x);
        y[k] = static_cast<std::int16_t>(table[k].y);
        dir[k] = static_cast<std::int16_t>(table[k].direction);
    }
    for (int k = n; k < kLaneCapacity; ++k) x[k] = y[k] = dir[k] = 0;  // lanes past the end are not offered
    const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), m127 = _mm_set1_epi16(127);
    for (int i = 0; i < n; ++i) {
        const MatchMinutia &mi = table[i];
        const int limit = SearchLimit(header, index, mi.x);
        const __m128i xi = _mm_set1_epi16(static_cast<short>(mi.x)), yi = _mm_set1_epi16(static_cast<short>(mi.y));
        const __m128i di = _mm_set1_epi16(static_cast<short>(mi.direction));
        const __m128i ownerI = _mm_set1_epi16(static_cast<short>(i << 8));
        std::uint32_t *ownI = keys[i];
        for (int j0 = i + 1; j0 <= limit; j0 += kBlock) {
            const __m128i dx = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + j0)), xi);
            const __m128i dy = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(y + j0)), yi);
            const PolarLanes v = MatchDistanceLanes(tables, dx, dy);
            const __m128i dj = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dir + j0));
            const __m128i r = _mm_and_si128(_mm_sub_epi16(v.angle, di), m127);
            const __m128i rj = _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(v.angle, _mm_set1_epi16(64)), dj), m127);
            // Key halves: position << 8 | angle below, distance above.
            const __m128i lowI = _mm_or_si128(_mm_slli_epi16(_mm_add_epi16(_mm_set1_epi16(static_cast<short>(j0)), lane), 8), r);
            const __m128i lowJ = _mm_or_si128(ownerI, rj);
            alignas(16) std::uint32_t keyI[kBlock], keyJ[kBlock];
            __m128i *oi = reinterpret_cast<__m128i *>(keyI), *oj = reinterpret_cast<__m128i *>(keyJ);
            _mm_store_si128(oi, _mm_unpacklo_epi16(lowI, v.distance));
            _mm_store_si128(oi + 1, _mm_unpackhi_epi16(lowI, v.distance));
            _mm_store_si128(oj, _mm_unpacklo_epi16(lowJ, v.distance));
            _mm_store_si128(oj + 1, _mm_unpackhi_epi16(lowJ, v.distance));
            const int lanes = limit - j0 + 1 < kBlock ? limit - j0 + 1 : kBlock;
            for (int k = 0; k < lanes; ++k) {
                KeepSmaller(ownI[KeySector(keyI[k])], keyI[k]);
                KeepSmaller(keys[j0 + k][KeySector(keyJ[k])], keyJ[k]);
            }
        }
    }
}
#endif

#if TAVRIN_HAS_WIDE
constexpr int kWideBlock = 16;
constexpr int kWideCapacity = MatcherParams::kMaxMinutiae + kWideBlock;

// Per half: a0..3, b0..3 -> the smaller of lanes 0, 2 and of lanes 1, 3 of each: a02 b02 a13 b13.
TAVRIN_WIDE inline __m256i SmallerPairs(__m256i a, __m256i b) {
    return _mm256_min_epu32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
}
// Per half: two SmallerPairs results -> the smallest a, b, c, d of that half.
TAVRIN_WIDE inline __m256i SmallerQuads(__m256i ab, __m256i cd) {
    return _mm256_min_epu32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
}

// The smallest of the eight lanes of each acc[k], as lane k of the result.
TAVRIN_WIDE inline __m256i SmallestPerSector(const __m256i *acc) {
    const __m256i abcd = SmallerQuads(SmallerPairs(acc[0], acc[1]), SmallerPairs(acc[2], acc[3]));
    const __m256i efgh = SmallerQuads(SmallerPairs(acc[4], acc[5]), SmallerPairs(acc[6], acc[7]));
    return _mm256_min_epu32(_mm256_permute2x128_si256(abcd, efgh, 0x20), _mm256_permute2x128_si256(abcd, efgh, 0x31));
}

// OfferPairsLanes sixteen pairs at a time. The owner i keys of a row stay in lanes: one
// running minimum per sector and lane, reduced to the eight slots at the end of the row and
// merged with what the earlier rows offered to i (all of which come before row i). A slot's
// final key is the smallest key of its sector whatever the order of the offers (the keys of
// one owner differ in their position byte), so the result is that of the narrow form.
TAVRIN_WIDE void OfferPairsWide(const MatcherTables &tables, const MatchHeader &header, const MatchMinutia *table,
                                const ColumnIndex &index, SlotKeys32 &keys) {
    const int n = header.count;
    alignas(32) std::int16_t x[kWideCapacity], y[kWideCapacity], dir[kWideCapacity];
    for (int k = 0; k < n; ++k) {
        x[k] = static_cast<std::int16_t>(table[k].x);
        y[k] = static_cast<std::int16_t>(table[k].y);
        dir[k] = static_cast<std::int16_t>(table[k].direction);
    }
    for (int k = n; k < kWideCapacity; ++k) x[k] = y[k] = dir[k] = 0;  // lanes past the end are not offered
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i m127 = _mm256_set1_epi16(127), none = _mm256_set1_epi32(-1), sectorBits = _mm256_set1_epi32(0x70);
    for (int i = 0; i < n; ++i) {
        const MatchMinutia &mi = table[i];
        const int limit = SearchLimit(header, index, mi.x);
        if (limit <= i) continue;
        const __m256i xi = _mm256_set1_epi16(static_cast<short>(mi.x)), yi = _mm256_set1_epi16(static_cast<short>(mi.y));
        const __m256i di = _mm256_set1_epi16(static_cast<short>(mi.direction));
        const __m256i ownerI = _mm256_set1_epi16(static_cast<short>(i << 8));
        __m256i acc[MatcherParams::kSectors];
        for (__m256i &a : acc) a = none;
        for (int j0 = i + 1; j0 <= limit; j0 += kWideBlock) {
            const __m256i dx = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(x + j0)), xi);
            const __m256i dy = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + j0)), yi);
            const PolarWide v = MatchDistanceWide(tables, dx, dy);
            const __m256i dj = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dir + j0));
            const __m256i r = _mm256_and_si256(_mm256_sub_epi16(v.angle, di), m127);
            const __m256i rj = _mm256_and_si256(_mm256_sub_epi16(_mm256_add_epi16(v.angle, _mm256_set1_epi16(64)), dj), m127);
            // Lanes past the limit become empty keys (all ones) on the owner i side.
            const __m256i past = _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<short>(limit - j0)));
            const __m256i lowI = _mm256_or_si256(
                _mm256_or_si256(_mm256_slli_epi16(_mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(j0)), lane), 8), r), past);
            const __m256i highI = _mm256_or_si256(v.distance, past);
            const __m256i lowJ = _mm256_or_si256(ownerI, rj);
            // Per half, unpacklo holds lanes 0-3 (8-11) and unpackhi lanes 4-7 (12-15): the
            // keys of lanes 0-7, then of lanes 8-15, which a short last block leaves out.
            const __m256i loI = _mm256_unpacklo_epi16(lowI, highI), hiI = _mm256_unpackhi_epi16(lowI, highI);
            const int lanes = limit - j0 + 1 < kWideBlock ? limit - j0 + 1 : kWideBlock;
            const __m256i keyI[2] = {_mm256_permute2x128_si256(loI, hiI, 0x20), _mm256_permute2x128_si256(loI, hiI, 0x31)};
            for (int h = 0; h < (lanes > kWideBlock / 2 ? 2 : 1); ++h) {
                const __m256i key = keyI[h];
                const __m256i sector = _mm256_and_si256(key, sectorBits);
                for (int k = 0; k < MatcherParams::kSectors; ++k) {
                    const __m256i in = _mm256_cmpeq_epi32(sector, _mm256_set1_epi32(k * MatcherParams::kSectorWidth));
                    acc[k] = _mm256_min_epu32(acc[k], _mm256_or_si256(key, _mm256_xor_si256(in, none)));
                }
            }
            const __m256i lo = _mm256_unpacklo_epi16(lowJ, v.distance), hi = _mm256_unpackhi_epi16(lowJ, v.distance);
            alignas(32) std::uint32_t keyJ[kWideBlock];
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(keyJ), _mm256_permute2x128_si256(lo, hi, 0x20));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(keyJ + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
            for (int k = 0; k < lanes; ++k) KeepSmaller(keys[j0 + k][KeySector(keyJ[k])], keyJ[k]);
        }
        __m256i *own = reinterpret_cast<__m256i *>(keys[i]);
        _mm256_storeu_si256(own, _mm256_min_epu32(_mm256_loadu_si256(own), SmallestPerSector(acc)));
    }
}

// FillSlots of the 32-bit keys with a minutia's eight slots made in lanes: three words per
// slot (index | relative angle << 8 with the padding all ones as decoded, distance, direction
// difference), interleaved into the 96 bytes of the slots.
static_assert(sizeof(NeighbourSlot) == 12 && offsetof(NeighbourSlot, relativeAngle) == 1 &&
              offsetof(NeighbourSlot, distance) == 4 && offsetof(NeighbourSlot, directionDiff) == 8);
TAVRIN_WIDE void FillSlotsWide(const SlotKeys32 &keys, int n, MatchMinutia *table) {
    const __m256i none = _mm256_set1_epi32(-1), byte = _mm256_set1_epi32(0xFF), last = _mm256_set1_epi32(n - 1);
    const __m256i half = _mm256_set1_epi32(MatcherParams::kHalfTurn), lowHalf = _mm256_set1_epi32(-MatcherParams::kHalfTurn);
    const __m256i turn = _mm256_set1_epi32(MatcherParams::kDirectionRange), padding = _mm256_set1_epi32(-65536);
    // Slot s of word f lands at word 3s + f: the slot numbers of each output row and the
    // rows' words 1 and 2 as blend masks.
    const __m256i from[3] = {_mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2), _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5),
                             _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7)};
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(keys[i]));
        const __m256i empty = _mm256_cmpeq_epi32(key, none);
        const __m256i j = _mm256_and_si256(_mm256_srli_epi32(key, 8), byte);
        alignas(32) std::uint32_t at[MatcherParams::kSectors];  // inside the table for empty slots too
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), _mm256_min_epu32(j, last));
        const __m256i dirJ = _mm256_setr_epi32(table[at[0]].direction, table[at[1]].direction, table[at[2]].direction,
                                               table[at[3]].direction, table[at[4]].direction, table[at[5]].direction,
                                               table[at[6]].direction, table[at[7]].direction);
        const __m256i d = _mm256_sub_epi32(dirJ, _mm256_set1_epi32(mi.direction));
        const __m256i folded = _mm256_sub_epi32(_mm256_add_epi32(d, _mm256_and_si256(_mm256_cmpgt_epi32(lowHalf, d), turn)),
                                                _mm256_and_si256(_mm256_cmpgt_epi32(d, half), turn));
        const __m256i w0 = _mm256_or_si256(_mm256_or_si256(j, _mm256_slli_epi32(_mm256_and_si256(key, byte), 8)), padding);
        const __m256i w1 = _mm256_or_si256(_mm256_srli_epi32(key, 16), empty);
        const __m256i w2 = _mm256_or_si256(folded, empty);
        __m256i *out = reinterpret_cast<__m256i *>(mi.slots);
        _mm256_storeu_si256(out, _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(w0, from[0]),
                                                                       _mm256_permutevar8x32_epi32(w1, from[0]), 0x92),
                                                    _mm256_permutevar8x32_epi32(w2, from[0]), 0x24));
        _mm256_storeu_si256(out + 1, _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(w0, from[1]),
                                                                           _mm256_permutevar8x32_epi32(w1, from[1]), 0x24),
                                                        _mm256_permutevar8x32_epi32(w2, from[1]), 0x49));
        _mm256_storeu_si256(out + 2, _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(w0, from[2]),
                                                                           _mm256_permutevar8x32_epi32(w1, from[2]), 0x49),
                                                        _mm256_permutevar8x32_epi32(w2, from[2]), 0x92));
    }
}
#endif

// The slot of each sector from its smallest key (keys of 64 or 32 bits, same layout above the
// distance); sectors without a key are written empty (all ones, as decoded). No branch on
// whether a sector has a key or on the fold, both as unpredictable as the data.
template <typename Key>
void FillSlots(const Key (&keys)[MatcherParams::kMaxMinutiae][MatcherParams::kSectors], int n, int distanceShift,
               MatchMinutia *table) {
    constexpr Key kNone = static_cast<Key>(~Key{0});
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        for (int k = 0; k < MatcherParams::kSectors; ++k) {
            const Key key = keys[i][k];
            const bool empty = key == kNone;
            const int j = static_cast<int>(key >> 8 & 0xFF);
            const int d = table[empty ? i : j].direction - mi.direction;  // read inside the table either way
            const int folded = d + (d < -MatcherParams::kHalfTurn ? MatcherParams::kDirectionRange : 0) -
                               (d > MatcherParams::kHalfTurn ? MatcherParams::kDirectionRange : 0);
            mi.slots[k] = {static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(key & 0xFF),
                           empty ? kEmptyDistance : static_cast<std::uint32_t>(key >> distanceShift), empty ? -1 : folded};
        }
    }
}

}  // namespace

void BuildSectorNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                           const ColumnIndex &index, bool wide) {
    const int n = header.count;
    (void)wide;
#if defined(__SSE2__)
    bool lanes = true;
    for (int k = 0; k < n; ++k)
        lanes = lanes && AbsInt(table[k].x) <= kLaneCoordinate && AbsInt(table[k].y) <= kLaneCoordinate;
    if (lanes) {
        SlotKeys32 keys;
        for (int i = 0; i < n; ++i)
            for (std::uint32_t &k : keys[i]) k = kEmptyKey32;
#if TAVRIN_HAS_WIDE
        if (wide) {
            OfferPairsWide(tables, header, table, index, keys);
            FillSlotsWide(keys, n, table);
            return;
        }
#endif
        OfferPairsLanes(tables, header, table, index, keys);
        FillSlots(keys, n, 16, table);
        return;
    }
#endif
    SlotKeys keys;
    for (int i = 0; i < n; ++i)
        for (std::uint64_t &k : keys[i]) k = kEmptyKey;
    OfferPairsPlain(tables, header, table, index, keys);
    FillSlots(keys, n, 32, table);
}

}  // namespace tavrin
