#include "match/SlotVectors.h"

namespace tavrin {

namespace {

#if TAVRIN_HAS_WIDE
void MasksFromBits(unsigned r01, unsigned r72, unsigned r34, unsigned r56, bool sectorOnly, std::uint8_t masks[8]) {
    masks[0] = static_cast<std::uint8_t>(r01);
    masks[1] = static_cast<std::uint8_t>(r01 >> 8);
    masks[7] = static_cast<std::uint8_t>(r72);
    masks[2] = static_cast<std::uint8_t>(sectorOnly ? 0 : r72 >> 8);
    masks[3] = static_cast<std::uint8_t>(r34);
    masks[4] = static_cast<std::uint8_t>(r34 >> 8);
    masks[5] = static_cast<std::uint8_t>(r56);
    masks[6] = static_cast<std::uint8_t>(r56 >> 8);
}

TAVRIN_WIDE void WideMasks(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, bool bytes,
                           std::uint8_t masks[8]) {
    const ASlotRegistersWide ar(a);
    const unsigned r0172 = AgreementBitsWide(bytes ? RotationPairFailByteWide(ar, b, 0) : RotationPairFailWide(ar, b, 0));
    const unsigned r3456 =
        sectorOnly ? 0 : AgreementBitsWide(bytes ? RotationPairFailByteWide(ar, b, 2) : RotationPairFailWide(ar, b, 2));
    MasksFromBits(r0172 & 0xFFFFu, r0172 >> 16, r3456 & 0xFFFFu, r3456 >> 16, sectorOnly, masks);
}
#endif

}  // namespace

void AgreementMasksWide(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, bool bytes, std::uint8_t masks[8]) {
#if TAVRIN_HAS_WIDE
    WideMasks(a, b, sectorOnly, bytes, masks);
#else
    (void)bytes;
    AgreementMasks(a, b, sectorOnly, masks);
#endif
}

}  // namespace tavrin
