/*
 * Unpacks a template's header and minutiae into the matcher's structures, refusing unusable
 * templates before the table is touched, so only the header is filled on failure.
 */
#include "match/DecodeForMatching.h"

#include <cstring>

#include "template/FeatureTemplate.h"

namespace tavrin {

int DecodeForMatching(const std::uint8_t *t, MatchHeader &header, MatchMinutia *table, bool emptySlots) {
    header = MatchHeader{};
    std::memcpy(header.reserved, t, 4);
    header.count = t[kOffCount];
    header.halfWidth = ReadU16LE(t + kOffHalfWidth);
    header.halfHeight = ReadU16LE(t + kOffHalfHeight);
    header.spare18 = t[kOffSpare18];
    header.capacityCode = t[kOffCapacity];
    // The count is tested first: a compact template with 5 minutiae yields kDecodeTooFew, not
    // kDecodeCompact.
    if (header.count < kLeastMatchableMinutiae) return kDecodeTooFew;
    if (header.capacityCode == kCapacityCompact) return kDecodeCompact;
    // All-ones slots read as empty: index 255, distance 0xFFFFFFFF. The used entries are
    // cleared at once, then filled.
    if (emptySlots) std::memset(static_cast<void *>(table), 0xFF, sizeof(MatchMinutia) * static_cast<std::size_t>(header.count));
    // Must follow the fill above, which would wipe these fields. Entries from count onwards keep
    // whatever an earlier decode left.
    for (int i = 0; i < header.count; ++i) {
        const Minutia m = DecodeMinutia(t + kHeaderSize + kMinutiaBytes * i);
        MatchMinutia &out = table[i];
        out.x = m.x;
        out.y = m.y;
        out.direction = static_cast<std::uint8_t>(m.direction);
        out.type = static_cast<std::uint8_t>(m.type);
    }
    return kDecodeOk;
}

}  // namespace tavrin
