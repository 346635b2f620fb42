#include "match/BuildNearestNeighbours.h"

#include <bit>

#include "match/BuildColumnIndex.h"
#include "match/MatchDistance.h"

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

// The positions of a table in 16-bit lanes for the block pre-test below; coordinates beyond
// this (never decoded from a template) leave every position to the exact test.
constexpr int kLaneCoordinate = 4000;
constexpr int kBlock = 8;
constexpr std::int16_t kFarAway = 16000;  // padding: outside every window

struct LanePositions {  // position j at j + kBlock, padded on both sides
    alignas(16) std::int16_t x[MatcherParams::kMaxMinutiae + 2 * kBlock];
    alignas(16) std::int16_t y[MatcherParams::kMaxMinutiae + 2 * kBlock];
};

// Bits of positions j .. j + 7 that may be kept: inside both windows and, once eight are
// kept, with a distance bound below the eighth kept distance (the exact tests follow).
inline unsigned BlockBits(const LanePositions &p, int j, int xi, int yi, int bound) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i dx = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p.x + kBlock + j)),
                                     _mm_set1_epi16(static_cast<short>(xi)));
    const __m128i dy = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p.y + kBlock + j)),
                                     _mm_set1_epi16(static_cast<short>(yi)));
    const __m128i adx = _mm_max_epi16(dx, _mm_sub_epi16(zero, dx));
    const __m128i ady = _mm_max_epi16(dy, _mm_sub_epi16(zero, dy));
    const __m128i ok = _mm_and_si128(
        _mm_and_si128(_mm_cmplt_epi16(adx, _mm_set1_epi16(kColumnWindow)), _mm_cmplt_epi16(ady, _mm_set1_epi16(kRowWindow))),
        _mm_cmplt_epi16(_mm_max_epi16(adx, ady), _mm_set1_epi16(static_cast<short>(bound))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ok, zero)));
#else
    unsigned bits = 0;
    for (int k = 0; k < kBlock; ++k) {
        const int adx = AbsInt(p.x[kBlock + j + k] - xi), ady = AbsInt(p.y[kBlock + j + k] - yi);
        if (adx < kColumnWindow && ady < kRowWindow && (adx > ady ? adx : ady) < bound) bits |= 1u << k;
    }
    return bits;
#endif
}
}  // namespace

void BuildNearestNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                            const ColumnIndex &index) {
    const int n = header.count;
    const int w = header.halfWidth;
    LanePositions positions;
    bool lanes = true;
    for (int k = 0; k < kBlock; ++k) positions.x[k] = positions.y[k] = kFarAway;
    for (int k = 0; k < n; ++k) {
        lanes = lanes && AbsInt(table[k].x) <= kLaneCoordinate && AbsInt(table[k].y) <= kLaneCoordinate;
        positions.x[kBlock + k] = static_cast<std::int16_t>(table[k].x);
        positions.y[kBlock + k] = static_cast<std::int16_t>(table[k].y);
    }
    for (int k = n; k < n + kBlock; ++k) positions.x[kBlock + k] = positions.y[kBlock + k] = kFarAway;
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        // Positions to visit, from the column index: from the last minutia with x >= x_i + 220
        // (or the start) to the last with x >= x_i - 219. The |dx| test below keeps exactly the
        // minutiae less than 220 columns away; for a table sorted by x descending the range
        // holds all of them.
        const int cFirst = w + mi.x + kColumnWindow;
        const int first = (cFirst <= 0 || cFirst > static_cast<int>(index.size()) - 1) ? 0 : index[static_cast<std::size_t>(cFirst)];
        const int last = ColumnEntry(index, w + mi.x - (kColumnWindow - 1), n - 1);
        // Kept neighbours as sort keys distance << 16 | position << 8 | theta, ascending:
        // positions are visited in increasing order, so a key order equals "distance, then
        // visiting order", and a new neighbour goes before the first strictly farther one.
        std::uint32_t keys[MatcherParams::kSectors];
        int kept = 0;
        auto visit = [&](int j) {
            const MatchMinutia &mj = table[j];
            const int dx = mj.x - mi.x, dy = mj.y - mi.y;
            const int ady = AbsInt(dy), adx = AbsInt(dx);
            if (ady >= kRowWindow || adx >= kColumnWindow) return;
            // The table distance is never below the longer side, and scaling (s <= 3 here)
            // loses less than s: a neighbour whose bound already reaches the eighth kept
            // distance can only fall off, so it is not measured.
            if (kept == MatcherParams::kSectors && (adx > ady ? adx : ady) - 2 >= static_cast<int>(keys[kept - 1] >> 16))
                return;
            const PolarVector v = MatchDistance(tables, dx, dy);
            if (v.distance >= kDistanceLimit) return;
            const std::uint32_t key = static_cast<std::uint32_t>(v.distance) << 16 | static_cast<std::uint32_t>(j) << 8 |
                                      static_cast<std::uint32_t>(v.angle);
            if (kept == MatcherParams::kSectors) {
                if (key > keys[kept - 1]) return;  // a ninth falls off
                --kept;
            }
            int p = kept;
            for (; p > 0 && keys[p - 1] > key; --p) keys[p] = keys[p - 1];
            keys[p] = key;
            ++kept;
        };
        if (lanes) {
            // The eight smallest keys do not depend on the visiting order, so the positions
            // are visited outwards from i, where the table (sorted by x) holds the nearest
            // minutiae: the bound tightens early. Blocks of eight are pre-tested at once
            // with the bound at the block's start, which can only be looser than the exact one.
            auto block = [&](int j0) {
                const int bound = kept == MatcherParams::kSectors ? static_cast<int>(keys[kept - 1] >> 16) + 2
                                                                  : kLaneCoordinate * 4;
                unsigned bits = BlockBits(positions, j0, mi.x, mi.y, bound);
                for (; bits != 0; bits &= bits - 1) {
                    const int j = j0 + std::countr_zero(bits);
                    if (j >= first && j <= last && j != i) visit(j);
                }
            };
            int right = i + 1, left = i - kBlock;
            while (right <= last || left + kBlock - 1 >= first) {
                if (right <= last) block(right);
                if (left + kBlock - 1 >= first) block(left);
                right += kBlock;
                left -= kBlock;
            }
        } else {
            for (int j = first; j <= last; ++j)
                if (j != i) visit(j);
        }
        for (int s = 0; s < kept; ++s) {
            NeighbourSlot &slot = mi.slots[s];
            const int j = static_cast<int>(keys[s] >> 8 & 0xFF);
            slot.index = static_cast<std::uint8_t>(j);
            slot.distance = keys[s] >> 16;
            slot.relativeAngle = static_cast<std::uint8_t>((static_cast<int>(keys[s] & 0xFF) - mi.direction) & 127);
            slot.directionDiff = Fold(table[j].direction - mi.direction);
        }
    }
}

}  // namespace tavrin
