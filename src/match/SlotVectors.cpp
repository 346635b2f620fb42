#include "match/SlotVectors.h"

#include <bit>
#include <cstring>

namespace tavrin {

namespace {

constexpr std::int16_t kEmptyADistance = 0x7000;  // minus any B distance stays above every span
constexpr std::int16_t kEmptyBDistance = 0x3FFF;  // above every A distance plus tolerance

// One lane of the range test: "0 <= high - value <= span" in unsigned lane arithmetic.
inline bool DistanceAgrees(int high, int value, int span) {
    return static_cast<unsigned>(static_cast<std::uint16_t>(high - value)) <= static_cast<unsigned>(span);
}
// Doubled angle lanes: the byte residue (2 high - 2 value) mod 256 against the doubled span.
inline bool ResidueAgrees(int high, int value, int span) { return ((high - value) & 255) <= span; }

// Slot s of half h of rotation pair p: A's lane against B's slot at the pair's offset.
inline bool LaneAgrees(const ASlotLanes &a, const BSlotLanes &b, int p, int h, int s) {
    const int o = kRotationPairs[p][h], lane = 8 * h + s;
    return DistanceAgrees(a.distHigh[s], b.distance[o + s], a.distSpan[s]) &&
           ResidueAgrees(a.angleHigh[lane], b.angle[p][lane], a.angleSpan[lane]) &&
           ResidueAgrees(a.ddHigh[lane], b.dd[p][lane], kDoubledDirectionSpan);
}

// Every byte of v doubled modulo 256.
inline std::uint64_t DoubleBytes(std::uint64_t v) { return (v & 0x7F7F7F7F7F7F7F7Full) << 1; }

// Byte s of v goes to byte (s - o) mod 8: rotation o puts slot (s + o) mod 8 in lane s.
inline std::uint64_t RotateSlots(std::uint64_t v, int o) {
    return o == 0 ? v : v >> (8 * o) | v << (64 - 8 * o);
}
// The eight bytes of v, byte 0 first.
inline void StoreSlots(std::uint8_t *out, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &v, 8);
    } else {
        for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
}

}  // namespace

bool PackASlots(const MatcherTables &tables, const MatchMinutia *table, int n, ASlotLanes *out) {
    bool bytes = true;
    for (int i = 0; i < n; ++i) {
        ASlotLanes &o = out[i];
        // The byte lanes gathered in registers (byte s = slot s), each stored twice.
        // The spans are twice the tolerances (0 for empty slots too), taken from them below.
        std::uint64_t tolBytes = 0, tolAngles = 0, highBytes = 0, angleHighs = 0, ddHighs = 0;
        for (int s = 0; s < 8; ++s) {
            const NeighbourSlot &slot = table[i].slots[s];
            std::int16_t high = kEmptyADistance, span = 0;
            std::uint8_t angleHigh = 0, ddHigh = 0;
            std::uint8_t highByte = kEmptyADistanceByte, tolByte = 0, tolAngle = 0;
            if (slot.index < n && slot.index != i) {
                const int dt = tables.DistTol(slot.distance);
                const int tolD = dt < 20 ? dt : 20;
                const int tolA = tables.AngleTol(slot.distance);  // 3..9 by construction
                high = static_cast<std::int16_t>(static_cast<int>(slot.distance) + tolD);
                span = static_cast<std::int16_t>(2 * tolD);
                angleHigh = static_cast<std::uint8_t>(slot.relativeAngle + tolA);
                ddHigh = static_cast<std::uint8_t>(slot.directionDiff + MatcherParams::kDirectionDiffLimit);
                bytes &= slot.distance <= static_cast<std::uint32_t>(kByteDistanceLimit);
                highByte = static_cast<std::uint8_t>(high);
                tolByte = static_cast<std::uint8_t>(tolD);
                tolAngle = static_cast<std::uint8_t>(tolA);
            }
            const int shift = 8 * s;
            tolBytes |= static_cast<std::uint64_t>(tolByte) << shift;
            tolAngles |= static_cast<std::uint64_t>(tolAngle) << shift;
            highBytes |= static_cast<std::uint64_t>(highByte) << shift;
            angleHighs |= static_cast<std::uint64_t>(angleHigh) << shift;
            ddHighs |= static_cast<std::uint64_t>(ddHigh) << shift;
            o.distHigh[s] = high;
            o.distSpan[s] = span;
        }
        // Distance tolerances up to 20 and angle tolerances up to 9: no byte carries into the
        // next here. The angle lanes are doubled (the span of a doubled angle is 4 tolA).
        const std::uint64_t spanBytes = tolBytes << 1;
        const std::uint64_t angleSpans = tolAngles << 2;
        tolAngles <<= 1;
        angleHighs = DoubleBytes(angleHighs);
        ddHighs = DoubleBytes(ddHighs);
        for (int h = 0; h < 16; h += 8) {
            StoreSlots(o.distTolByte + h, tolBytes);
            StoreSlots(o.angleTol + h, tolAngles);
            StoreSlots(o.distHighByte + h, highBytes);
            StoreSlots(o.distSpanByte + h, spanBytes);
            StoreSlots(o.angleHigh + h, angleHighs);
            StoreSlots(o.angleSpan + h, angleSpans);
            StoreSlots(o.ddHigh + h, ddHighs);
        }
    }
    return bytes;
}

bool PackBSlots(const MatchMinutia *table, int n, BSlotLanes *out, int rotationPairs) {
    bool bytes = true;
    for (int j = 0; j < n; ++j) {
        BSlotLanes &o = out[j];
        // The byte lanes of the eight slots gathered in registers (byte s = slot s): stored
        // bytes read back at once as wider words would stall.
        std::uint64_t angle = 0, dd = 0, distance = 0;
#if defined(__SSE2__)
        // The neighbour of each valid slot in 16-bit lanes, 256 + s for the others (unlike
        // every neighbour and each other): slots 0..3 in namesLow, 4..7 in namesHigh.
        std::uint64_t namesLow = 0, namesHigh = 0;
#else
        std::uint64_t seen[4] = {}, twice = 0;
#endif
        for (int s = 0; s < 8; ++s) {
            const NeighbourSlot &slot = table[j].slots[s];
            const bool valid = (slot.index < n) & (slot.index != j);
            o.neighbour[s] = slot.index;
#if defined(__SSE2__)
            const std::uint64_t name = static_cast<std::uint64_t>(valid ? slot.index : 256 + s) << (16 * (s & 3));
            if (s < 4) namesLow |= name;
            else namesHigh |= name;
#else
            const std::uint64_t bit = static_cast<std::uint64_t>(valid) << (slot.index & 63);
            twice |= seen[slot.index >> 6] & bit;
            seen[slot.index >> 6] |= bit;
#endif
            o.distance[s] = o.distance[s + 8] = valid ? static_cast<std::int16_t>(slot.distance) : kEmptyBDistance;
            angle |= static_cast<std::uint64_t>(valid ? slot.relativeAngle : 0) << (8 * s);
            dd |= static_cast<std::uint64_t>(valid ? static_cast<std::uint8_t>(slot.directionDiff) : 0) << (8 * s);
            bytes &= !valid | (slot.distance <= static_cast<std::uint32_t>(kByteDistanceLimit));
            distance |= static_cast<std::uint64_t>(valid ? static_cast<std::uint8_t>(slot.distance) : kEmptyBDistanceByte)
                        << (8 * s);
        }
#if defined(__SSE2__)
        {
            // Any two of eight lanes lie one to four lanes apart, circularly: the lanes against
            // their rotations by 1..4 find every repeated neighbour.
            const __m128i v = _mm_set_epi64x(static_cast<long long>(namesHigh), static_cast<long long>(namesLow));
            const __m128i r2 = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 3, 2, 1));
            const __m128i r1 = _mm_or_si128(_mm_srli_si128(v, 2), _mm_slli_si128(v, 14));
            const __m128i r3 = _mm_or_si128(_mm_srli_si128(r2, 2), _mm_slli_si128(r2, 14));
            const __m128i r4 = _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
            const __m128i same = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, r1), _mm_cmpeq_epi16(v, r2)),
                                              _mm_or_si128(_mm_cmpeq_epi16(v, r3), _mm_cmpeq_epi16(v, r4)));
            o.distinctNeighbours = _mm_movemask_epi8(same) == 0;
        }
#else
        o.distinctNeighbours = twice == 0;
#endif
        angle = DoubleBytes(angle);
        dd = DoubleBytes(dd);
        for (int p = 0; p < rotationPairs; ++p) {
            for (int h = 0; h < 2; ++h) {
                const int r = kRotationPairs[p][h];
                StoreSlots(&o.angle[p][8 * h], RotateSlots(angle, r));
                StoreSlots(&o.dd[p][8 * h], RotateSlots(dd, r));
                StoreSlots(&o.distanceByte[p][8 * h], RotateSlots(distance, r));
            }
        }
    }
    return bytes;
}

void AgreementMasksScalar(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, std::uint8_t masks[8]) {
    for (int p = 0; p < 4; ++p) {
        for (int h = 0; h < 2; ++h) {
            const int o = kRotationPairs[p][h];
            unsigned bits = 0;
            if (!sectorOnly || o == 0 || o == 1 || o == 7) {
                for (int s = 0; s < 8; ++s)
                    if (LaneAgrees(a, b, p, h, s)) bits |= 1u << s;
            }
            masks[o] = static_cast<std::uint8_t>(bits);
        }
    }
}

unsigned RotationPairBitsScalar(const ASlotLanes &a, const BSlotLanes &b, int p) {
    unsigned bits = 0;
    for (int h = 0; h < 2; ++h)
        for (int s = 0; s < 8; ++s)
            if (LaneAgrees(a, b, p, h, s)) bits |= 1u << (8 * h + s);
    return bits;
}

void AgreementMasks(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, std::uint8_t masks[8]) {
#if defined(__SSE2__)
    const ASlotRegisters ar(a);
    const unsigned r01 = RotationPairBits(ar, b, 0);
    const unsigned r72 = RotationPairBits(ar, b, 1);
    // The sector variant reads rotations 0, 1 and 7 only; the others stay 0.
    const unsigned r34 = sectorOnly ? 0 : RotationPairBits(ar, b, 2);
    const unsigned r56 = sectorOnly ? 0 : RotationPairBits(ar, b, 3);
    MasksFromBits(r01, r72, r34, r56, sectorOnly, masks);
#else
    AgreementMasksScalar(a, b, sectorOnly, masks);
#endif
}

}  // namespace tavrin
