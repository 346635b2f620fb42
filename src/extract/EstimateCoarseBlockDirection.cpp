/*
 * Reduces a direction map to one code per 8 x 8 pixels. Each byte value is first turned into a
 * vector and an undefined flag, so the pixel loop only adds table entries. The summed vector gives
 * the block's code, and the count of undefined pixels decides its mask bit.
 */
#include "extract/EstimateCoarseBlockDirection.h"

#include <algorithm>
#include <cstdint>

#include "extract/OrientationTables.h"

namespace tavrin {

void EstimateCoarseBlockDirection(ConstByteMap orientation, ByteMap coarseMap) {
    if (coarseMap.empty()) return;
    std::fill(coarseMap.data, coarseMap.data + coarseMap.size(), kMaskedBit);
    const std::int16_t *cosTable = Cos8192();
    const std::int16_t *sinTable = Sin8192();
    // Per byte: its vector (none when the low 7 bits tell no direction) and whether it is
    // undefined (masked, or without a direction).
    std::int32_t vectorCos[256], vectorSin[256];
    std::uint8_t undefinedByte[256];
    for (int b = 0; b < 256; ++b) {
        const int code = b & 0x7F;
        // The index 2 * code doubles the angle, so that codes 1 and 119, only 3 degrees apart,
        // reinforce each other instead of cancelling.
        vectorCos[b] = code < kDirectionCodes ? cosTable[2 * code] : 0;
        vectorSin[b] = code < kDirectionCodes ? sinTable[2 * code] : 0;
        // A masked pixel with a direction counts as undefined yet still adds its vector: byte 133
        // adds that of code 5.
        undefinedByte[b] = b >= kDirectionCodes;
    }
    for (int by = 0; by < coarseMap.height; ++by) {
        const int y0 = 8 * by, y1 = std::min(8 * by + 8, orientation.height);
        for (int bx = 0; bx < coarseMap.width; ++bx) {
            const int x0 = 8 * bx, x1 = std::min(8 * bx + 8, orientation.width);
            // A block wholly outside the map keeps the 128 from the fill.
            if (y0 >= y1 || x0 >= x1) continue;
            const int n = (y1 - y0) * (x1 - x0);
            std::int32_t sc = 0, ss = 0;
            int undefined = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t *p = orientation.row(y);
                for (int x = x0; x < x1; ++x) {
                    sc += vectorCos[p[x]];
                    ss += vectorSin[p[x]];
                    undefined += undefinedByte[p[x]];
                }
            }
            int code = (sc == 0 && ss == 0) ? kNoDirection : AverageDirectionCode(sc, ss, VectorReduction::kDivide);
            // n is the clipped pixel count: a full block needs 33 undefined pixels of 64. A block
            // without any direction ends as 127 | 128 = 255.
            if (undefined > n / 2) code |= kMaskedBit;
            coarseMap.at(bx, by) = static_cast<std::uint8_t>(code);
        }
    }
}

}  // namespace tavrin
