// The eight neighbour slots of a minutia packed into 16-bit lanes, so that the local
// comparison tests all slots of an A minutia against a B minutia with a few vector
// operations. Empty slots carry values that can never agree.
#pragma once

#include <cstdint>

#include "match/MatchTypes.h"
#include "match/PrepareMatcher.h"

namespace tavrin {

typedef std::int16_t Lanes8 __attribute__((vector_size(16)));

// A-side: slot s in lane s, with the tolerances at the slot's distance.
struct ASlotLanes {
    Lanes8 distance;       // empty slot: -0x4000
    Lanes8 relativeAngle;
    Lanes8 directionDiff;
    Lanes8 tolD;           // min(DistTolerance, 20); empty slot: -1 (never agrees)
    Lanes8 tolA;           // AngleTolerance
};

// B-side: a rotation by o holds slot (s + o) mod 8 in lane s.
struct BSlotRotation {
    Lanes8 distance;       // empty slot: 0x3FFF
    Lanes8 relativeAngle;
    Lanes8 directionDiff;
};
// Rotations stored in the order 0, 1, 7, 2, 3, 4, 5, 6: the three the sector variant
// examines (slots s, s + 1, s - 1) lie side by side.
constexpr int kRotationOrder[8] = {0, 1, 7, 2, 3, 4, 5, 6};
struct BSlotLanes {
    BSlotRotation rotation[8];  // rotation[k] is the rotation by kRotationOrder[k]
};

void PackASlots(const MatcherTables &tables, const MatchMinutia *table, int n, ASlotLanes *out);
void PackBSlots(const MatchMinutia *table, int n, BSlotLanes *out);

// Bit s of masks[o] is set when A slot s agrees with B slot (s + o) mod 8 in distance,
// relative angle and direction difference. The sector variant computes only the rotations
// 0, 1 and 7 (the others are set to 0); the nearest variant all eight.
void AgreementMasks(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, std::uint8_t masks[8]);

}  // namespace tavrin
