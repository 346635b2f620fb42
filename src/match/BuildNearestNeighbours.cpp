#include "match/BuildNearestNeighbours.h"

#include "match/BuildColumnIndex.h"
#include "match/MatchDistance.h"

namespace tavrin {

namespace {
constexpr int kColumnWindow = MatcherParams::kNeighbourColumnWindow;  // |dx| < 220
constexpr int kRowWindow = 320;                                        // |dy| < 320
constexpr int kDistanceLimit = 221;                                    // d < 221
}  // namespace

void BuildNearestNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                            const ColumnIndex &index) {
    const int n = header.count;
    const int w = header.halfWidth;
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        // Positions to visit, from the column index: from the last minutia with x >= x_i + 220
        // (or the start) to the last with x >= x_i - 219. The |dx| test below keeps exactly the
        // minutiae less than 220 columns away; for a table sorted by x descending the range
        // holds all of them.
        const int cFirst = w + mi.x + kColumnWindow;
        const int first = (cFirst <= 0 || cFirst > static_cast<int>(index.size()) - 1) ? 0 : index[static_cast<std::size_t>(cFirst)];
        const int last = ColumnEntry(index, w + mi.x - (kColumnWindow - 1), n - 1);
        int thetas[MatcherParams::kSectors];
        int kept = 0;
        for (int j = first; j <= last; ++j) {
            if (j == i) continue;
            const MatchMinutia &mj = table[j];
            const int dx = mj.x - mi.x, dy = mj.y - mi.y;
            if (AbsInt(dy) >= kRowWindow || AbsInt(dx) >= kColumnWindow) continue;
            const PolarVector v = MatchDistance(tables, dx, dy);
            if (v.distance >= kDistanceLimit) continue;
            const std::uint32_t d = static_cast<std::uint32_t>(v.distance);
            // Insert before the first kept neighbour that is strictly farther; equal distances
            // keep their visiting order and a ninth falls off.
            int p = 0;
            while (p < kept && mi.slots[p].distance <= d) ++p;
            if (p >= MatcherParams::kSectors) continue;
            const int end = kept < MatcherParams::kSectors ? kept : MatcherParams::kSectors - 1;
            for (int q = end; q > p; --q) {
                mi.slots[q] = mi.slots[q - 1];
                thetas[q] = thetas[q - 1];
            }
            mi.slots[p].index = static_cast<std::uint8_t>(j);
            mi.slots[p].distance = d;
            thetas[p] = v.angle;
            if (kept < MatcherParams::kSectors) ++kept;
        }
        for (int s = 0; s < kept; ++s) {
            NeighbourSlot &slot = mi.slots[s];
            slot.relativeAngle = static_cast<std::uint8_t>(((thetas[s] - mi.direction) % 128 + 128) % 128);
            slot.directionDiff = Fold(table[slot.index].direction - mi.direction);
        }
    }
}

}  // namespace tavrin
