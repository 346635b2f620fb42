/*
 * Compares two direction maps entry by entry, leaving out untouched when the sizes differ.
 */
#include "quality/Disagreement.h"

namespace tavrin {

void Disagreement(ByteMap out, ConstByteMap first, ConstByteMap second) {
    if (out.empty() || first.width != out.width || first.height != out.height || second.width != out.width ||
        second.height != out.height)
        return;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int a = first[i], b = second[i];
        int d = 0;
        if (a < 128 && b < 128) d = DirectionDifference(a, b);
        // Codes 5 and 118 wrap to 7 and are kept; a difference of 6 becomes 0.
        out[i] = static_cast<std::uint8_t>(d > 6 ? d : 0);
    }
}

}  // namespace tavrin
