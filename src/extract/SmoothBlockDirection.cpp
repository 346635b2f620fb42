/*
 * Replaces direction codes in a block map by the direction of the averaged vectors around them. A
 * first pass turns the codes into cosine and sine arrays; a second sums up to nine of those
 * vectors per entry, divides by their count and turns the mean back into a code. Because the
 * second pass reads neighbours from the arrays alone, it can overwrite the map as it goes. The
 * rule decides which entries contribute, whether the border is smoothed and what becomes of the
 * mask bit.
 */
#include "extract/SmoothBlockDirection.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ExactDivide.h"
#include "extract/OrientationTables.h"

namespace tavrin {

void SmoothBlockDirection(ByteMap blockMap, BlockSmoothingRule rule, ScratchArena *scratch) {
    if (blockMap.empty()) return;
    const int w = blockMap.width;
    const int h = blockMap.height;
    const bool quality = rule == BlockSmoothingRule::kQuality;
    const std::int16_t *cosTable = Cos8192();
    const std::int16_t *sinTable = Sin8192();

    // Vectors before the pass; (0, 0) for entries without a direction (127, and any low 7
    // bits of 120 or more, which no stage writes) and, in the quality rule, for masked ones.
    const ScratchScope scope(scratch);
    ScratchBuffer<std::int32_t> vc(scratch, blockMap.size(), 0), vs(scratch, blockMap.size(), 0);
    for (std::size_t i = 0; i < blockMap.size(); ++i) {
        const int code = blockMap[i] & 0x7F;
        if (code < kDirectionCodes && (!quality || blockMap[i] < kDirectionCodes)) {
            // Indexing by 2 * code doubles the angle, so directions near the 180 degree wrap
            // agree: code 119 reads index 238, or 357 degrees, right beside code 0.
            vc[i] = cosTable[2 * code];
            vs[i] = sinTable[2 * code];
        }
    }
    // The sums of up to nine vectors stay below 2^17 in magnitude, where a multiply and shift
    // per count divides exactly; the quotient is truncated toward zero like the division.
    static_assert(ExactDivider::Exact(9 * 8192, 9));
    const ExactDivider byCount[10] = {ExactDivider(1), ExactDivider(1), ExactDivider(2), ExactDivider(3), ExactDivider(4),
                                      ExactDivider(5), ExactDivider(6), ExactDivider(7), ExactDivider(8), ExactDivider(9)};
    auto mean = [&](std::int32_t sum, int count) {
        // Reached when a masked entry under the quality rule has no contributing neighbour; the
        // zero mean then leads to masking below.
        if (count == 0) return std::int32_t{0};
        const std::int32_t q = static_cast<std::int32_t>(byCount[count](static_cast<std::uint32_t>(sum < 0 ? -sum : sum)));
        return sum < 0 ? -q : q;
    };
    const int first = quality ? 1 : 0;
    for (int y = first; y < h - first; ++y) {
        const bool interiorRow = y >= 1 && y < h - 1;
        for (int x = first; x < w - first; ++x) {
            std::uint8_t &entry = blockMap.at(x, y);
            if ((entry & 0x7F) >= kDirectionCodes) continue;
            std::int32_t sc = 0, ss = 0, count = 0;
            auto take = [&](std::size_t i) {
                if (vc[i] == 0 && vs[i] == 0) return;
                sc += vc[i];
                ss += vs[i];
                ++count;
            };
            if (interiorRow && x >= 1 && x < w - 1) {
                const std::size_t centre = static_cast<std::size_t>(y) * w + x;
                for (const std::size_t row : {centre - w, centre, centre + w}) {
                    take(row - 1);
                    take(row);
                    take(row + 1);
                }
            } else {
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx)
                        take(static_cast<std::size_t>(ny) * w + nx);
            }
            const std::int32_t mc = mean(sc, count);
            const std::int32_t ms = mean(ss, count);
            // Perpendicular directions cancel: codes 0 and 60 give doubled angles of 0 and 180
            // degrees, whose vectors sum to zero.
            if (mc == 0 && ms == 0) {
                entry |= kMaskedBit;
                continue;
            }
            const int code = AverageDirectionCode(mc, ms, VectorReduction::kHalve);
            // Under the quality rule a masked entry with usable neighbours therefore comes back
            // unmasked.
            entry = static_cast<std::uint8_t>(quality ? code : code | (entry & kMaskedBit));
        }
    }
}

}  // namespace tavrin
