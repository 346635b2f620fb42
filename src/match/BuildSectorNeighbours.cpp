#include "match/BuildSectorNeighbours.h"

#include "match/BuildColumnIndex.h"
#include "match/MatchDistance.h"
#include "match/MatchDistanceLanes.h"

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

// The slot of each sector from its smallest key (keys of 64 or 32 bits, same layout above the
// distance); sectors without a key stay empty as decoded.
template <typename Key>
void FillSlots(const Key (&keys)[MatcherParams::kMaxMinutiae][MatcherParams::kSectors], int n, int distanceShift,
               MatchMinutia *table) {
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        for (int k = 0; k < MatcherParams::kSectors; ++k) {
            const Key key = keys[i][k];
            if (key == static_cast<Key>(~Key{0})) continue;
            const int j = static_cast<int>(key >> 8 & 0xFF);
            mi.slots[k] = {static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(key & 0xFF),
                           static_cast<std::uint32_t>(key >> distanceShift), Fold(table[j].direction - mi.direction)};
        }
    }
}

}  // namespace

void BuildSectorNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                           const ColumnIndex &index) {
    const int n = header.count;
#if defined(__SSE2__)
    bool lanes = true;
    for (int k = 0; k < n; ++k)
        lanes = lanes && AbsInt(table[k].x) <= kLaneCoordinate && AbsInt(table[k].y) <= kLaneCoordinate;
    if (lanes) {
        SlotKeys32 keys;
        for (int i = 0; i < n; ++i)
            for (std::uint32_t &k : keys[i]) k = kEmptyKey32;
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
