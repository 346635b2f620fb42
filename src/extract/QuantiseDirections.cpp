/*
 * Rounds each direction code of a map to its nearest multiple of 15, in place.
 */
#include "extract/QuantiseDirections.h"

namespace tavrin {

int DirectionClass(int codeByte) {
    // Catches 127 and every masked byte, 128 and up.
    if (codeByte > 120) return 8;
    if (codeByte >= 113) return 0;  // 113..120 wrap round to class 0
    return (codeByte + 7) / 15;    // 0..7 -> 0, 8..22 -> 1, ..., 98..112 -> 7
}

void QuantiseDirections(ByteMap blockMap) {
    for (std::size_t i = 0; i < blockMap.size(); ++i) blockMap[i] = static_cast<std::uint8_t>(DirectionClass(blockMap[i]));
}

}  // namespace tavrin
