#include "extract/EstimateBlockDirection.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "extract/OrientationTables.h"

namespace tavrin {
namespace {

// The quality rating's code of mean vector components (each within +-100).
int QualityBlockCode(std::int32_t meanCos, std::int32_t meanSin) {
    if (meanCos == 0 && meanSin == 0) return 0;
    int a = ArctanTable()[std::abs(meanSin) * kArctanSide + std::abs(meanCos)];
    if (meanCos < 0) a = 119 - a;
    if (meanSin < 0) a = 239 - a;
    return a >> 1;
}

}  // namespace

void EstimateBlockDirection(ConstByteMap orientation, ByteMap blockMap, BlockDirectionRule rule) {
    if (blockMap.empty()) return;
    std::fill(blockMap.data, blockMap.data + blockMap.size(), kMaskedBit);
    const std::int16_t *cosTable = DoubledCos10000();
    const std::int16_t *sinTable = DoubledSin10000();
    const bool quality = rule == BlockDirectionRule::kQuality;
    const int definedBelow = quality ? 128 : kDirectionCodes;
    for (int by = 1; by <= blockMap.height - 2; ++by) {
        const int y0 = std::max(4 * by - 2, 0), y1 = std::min(4 * by + 5, orientation.height - 1);
        for (int bx = 1; bx <= blockMap.width - 2; ++bx) {
            const int x0 = std::max(4 * bx - 2, 0), x1 = std::min(4 * bx + 5, orientation.width - 1);
            if (y0 > y1 || x0 > x1) continue;  // window outside the map: the entry stays 128
            const int n = (y1 - y0 + 1) * (x1 - x0 + 1);
            std::int32_t sc = 0, ss = 0;
            int undefined = 0;
            for (int y = y0; y <= y1; ++y) {
                const std::uint8_t *p = orientation.row(y);
                for (int x = x0; x <= x1; ++x) {
                    if (p[x] >= definedBelow) {
                        ++undefined;
                    } else if (p[x] < kDirectionCodes) {  // 127 (no direction) adds nothing
                        sc += cosTable[p[x]];
                        ss += sinTable[p[x]];
                    }
                }
            }
            int code;
            if (quality) {
                const int defined = n - undefined;
                code = defined == 0 ? 0 : QualityBlockCode(sc / (defined * 100), ss / (defined * 100));
            } else {
                code = (sc == 0 && ss == 0) ? 0 : AverageDirectionCode(sc, ss, VectorReduction::kDivide);
            }
            if (undefined > n / 2) code |= kMaskedBit;
            blockMap.at(bx, by) = static_cast<std::uint8_t>(code);
        }
    }
}

}  // namespace tavrin
