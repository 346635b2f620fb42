/*
 * Fills the eight agreement masks for a pair of slot lanes, using the wide rotation-pair
 * comparisons where the build has them and AgreementMasks otherwise.
 */
#include "match/SlotVectors.h"

namespace tavrin {

namespace {

#if TAVRIN_HAS_WIDE
TAVRIN_WIDE void WideMasks(const ASlotLanes &a, const BSlotLanes &b, bool sectorOnly, bool bytes,
                           std::uint8_t masks[8]) {
    const ASlotRegistersWide ar(a);
    const unsigned r0172 = AgreementBitsWide(bytes ? RotationPairFailByteWide(ar, b, 0) : RotationPairFailWide(ar, b, 0));
    // Sector-only calls skip this second comparison and hand on zero bits.
    const unsigned r3456 =
        sectorOnly ? 0 : AgreementBitsWide(bytes ? RotationPairFailByteWide(ar, b, 2) : RotationPairFailWide(ar, b, 2));
    // Each word carries two 16-bit results: 0x00030001 splits into 0x0001 and 0x0003.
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
