#include "extract/SmoothBlockDirection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/OrientationTables.h"

namespace tavrin {

void SmoothBlockDirection(ByteMap blockMap, BlockSmoothingRule rule) {
    if (blockMap.empty()) return;
    const int w = blockMap.width;
    const int h = blockMap.height;
    const bool quality = rule == BlockSmoothingRule::kQuality;
    const std::int16_t *cosTable = Cos8192();
    const std::int16_t *sinTable = Sin8192();

    // Vectors before the pass; (0, 0) for entries without a direction (127, and any low 7
    // bits of 120 or more, which no stage writes) and, in the quality rule, for masked ones.
    std::vector<std::int32_t> vc(blockMap.size(), 0), vs(blockMap.size(), 0);
    for (std::size_t i = 0; i < blockMap.size(); ++i) {
        const int code = blockMap[i] & 0x7F;
        if (code < kDirectionCodes && (!quality || blockMap[i] < kDirectionCodes)) {
            vc[i] = cosTable[2 * code];
            vs[i] = sinTable[2 * code];
        }
    }
    const int first = quality ? 1 : 0;
    for (int y = first; y < h - first; ++y) {
        for (int x = first; x < w - first; ++x) {
            std::uint8_t &entry = blockMap.at(x, y);
            if ((entry & 0x7F) >= kDirectionCodes) continue;
            std::int32_t sc = 0, ss = 0, count = 0;
            for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
                for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    const std::size_t i = static_cast<std::size_t>(ny) * w + nx;
                    if (vc[i] == 0 && vs[i] == 0) continue;
                    sc += vc[i];
                    ss += vs[i];
                    ++count;
                }
            }
            const std::int32_t mc = count ? sc / count : 0;
            const std::int32_t ms = count ? ss / count : 0;
            if (mc == 0 && ms == 0) {
                entry |= kMaskedBit;
                continue;
            }
            const int code = AverageDirectionCode(mc, ms, VectorReduction::kHalve);
            entry = static_cast<std::uint8_t>(quality ? code : code | (entry & kMaskedBit));
        }
    }
}

}  // namespace tavrin
