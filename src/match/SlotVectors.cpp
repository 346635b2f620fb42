#include "match/SlotVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

constexpr std::int16_t kEmptyADistance = -0x4000;
constexpr std::int16_t kEmptyBDistance = 0x3FFF;

inline Lanes8 Abs(Lanes8 v) {
    const Lanes8 sign = v >> 15;
    return (v ^ sign) - sign;
}

// |fold(d)| of a difference of two values in -128..128: the same as |((d + 64) & 127) - 64|.
inline Lanes8 AbsFolded(Lanes8 d) {
    const Lanes8 c64 = {64, 64, 64, 64, 64, 64, 64, 64};
    const Lanes8 c127 = {127, 127, 127, 127, 127, 127, 127, 127};
    return Abs(((d + c64) & c127) - c64);
}

// Lane bits of two all-ones/all-zeros masks: m0 in bits 0..7, m1 in bits 8..15.
inline unsigned LaneBits(Lanes8 m0, Lanes8 m1) {
#if defined(__SSE2__)
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(reinterpret_cast<__m128i>(m0), reinterpret_cast<__m128i>(m1))));
#else
    unsigned bits = 0;
    for (int k = 0; k < 8; ++k) bits |= static_cast<unsigned>(m0[k] & 1) << k | static_cast<unsigned>(m1[k] & 1) << (k + 8);
    return bits;
#endif
}

inline Lanes8 Agree(const ASlotLanes &a, const BSlotRotation &b) {
    const Lanes8 c8 = {8, 8, 8, 8, 8, 8, 8, 8};
    const Lanes8 okD = Abs(a.distance - b.distance) <= a.tolD;
    const Lanes8 okA = AbsFolded(a.relativeAngle - b.relativeAngle) <= a.tolA;
    const Lanes8 okE = AbsFolded(a.directionDiff - b.directionDiff) <= c8;
    return okD & okA & okE;
}

}  // namespace

void PackASlots(const MatcherTables &tables, const MatchMinutia *table, int n, ASlotLanes *out) {
    for (int i = 0; i < n; ++i) {
        ASlotLanes &o = out[i];
        for (int s = 0; s < 8; ++s) {
            const NeighbourSlot &slot = table[i].slots[s];
            if (slot.index < n && slot.index != i) {
                const int dt = tables.DistTol(slot.distance);
                o.distance[s] = static_cast<std::int16_t>(slot.distance);
                o.relativeAngle[s] = slot.relativeAngle;
                o.directionDiff[s] = static_cast<std::int16_t>(slot.directionDiff);
                o.tolD[s] = static_cast<std::int16_t>(dt < 20 ? dt : 20);
                o.tolA[s] = static_cast<std::int16_t>(tables.AngleTol(slot.distance));
            } else {
                o.distance[s] = kEmptyADistance;
                o.relativeAngle[s] = 0;
                o.directionDiff[s] = 0;
                o.tolD[s] = -1;
                o.tolA[s] = -1;
            }
        }
    }
}

void PackBSlots(const MatchMinutia *table, int n, BSlotLanes *out) {
    for (int j = 0; j < n; ++j) {
        for (int k = 0; k < 8; ++k) {
            BSlotRotation &r = out[j].rotation[k];
            for (int s = 0; s < 8; ++s) {
                const NeighbourSlot &slot = table[j].slots[(s + kRotationOrder[k]) & 7];
                const bool valid = slot.index < n && slot.index != j;
                r.distance[s] = valid ? static_cast<std::int16_t>(slot.distance) : kEmptyBDistance;
                r.relativeAngle[s] = valid ? slot.relativeAngle : 0;
                r.directionDiff[s] = valid ? static_cast<std::int16_t>(slot.directionDiff) : 0;
            }
        }
    }
}

void AgreementMasks(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, std::uint8_t masks[8]) {
    const unsigned r01 = LaneBits(Agree(a, b.rotation[0]), Agree(a, b.rotation[1]));
    const Lanes8 m7 = Agree(a, b.rotation[2]);
    masks[0] = static_cast<std::uint8_t>(r01);
    masks[1] = static_cast<std::uint8_t>(r01 >> 8);
    if (sectorOnly) {
        const Lanes8 zero = {};
        masks[7] = static_cast<std::uint8_t>(LaneBits(m7, zero));
        masks[2] = masks[3] = masks[4] = masks[5] = masks[6] = 0;
        return;
    }
    const unsigned r72 = LaneBits(m7, Agree(a, b.rotation[3]));
    const unsigned r34 = LaneBits(Agree(a, b.rotation[4]), Agree(a, b.rotation[5]));
    const unsigned r56 = LaneBits(Agree(a, b.rotation[6]), Agree(a, b.rotation[7]));
    masks[7] = static_cast<std::uint8_t>(r72);
    masks[2] = static_cast<std::uint8_t>(r72 >> 8);
    masks[3] = static_cast<std::uint8_t>(r34);
    masks[4] = static_cast<std::uint8_t>(r34 >> 8);
    masks[5] = static_cast<std::uint8_t>(r56);
    masks[6] = static_cast<std::uint8_t>(r56 >> 8);
}

}  // namespace tavrin
