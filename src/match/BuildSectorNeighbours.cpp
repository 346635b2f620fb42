#include "match/BuildSectorNeighbours.h"

#include "match/BuildColumnIndex.h"
#include "match/MatchDistance.h"

namespace tavrin {

void BuildSectorNeighbours(const MatcherTables &tables, const MatchHeader &header, MatchMinutia *table,
                           const ColumnIndex &index) {
    const int n = header.count;
    for (int i = 0; i < n; ++i) {
        MatchMinutia &mi = table[i];
        const int limit = SearchLimit(header, index, mi.x);
        for (int j = i + 1; j <= limit; ++j) {
            MatchMinutia &mj = table[j];
            const PolarVector v = MatchDistance(tables, mj.x - mi.x, mj.y - mi.y);
            const std::uint32_t d = static_cast<std::uint32_t>(v.distance);
            // Owner i: the vector i -> j relative to dir_i.
            const int r = (v.angle - mi.direction) & 127;
            NeighbourSlot &si = mi.slots[r / MatcherParams::kSectorWidth];
            if (d < si.distance) si = {static_cast<std::uint8_t>(j), static_cast<std::uint8_t>(r), d, Fold(mj.direction - mi.direction)};
            // Owner j: the opposite vector j -> i relative to dir_j.
            const int rj = (r + (mi.direction - mj.direction) + 192) & 127;
            NeighbourSlot &sj = mj.slots[rj / MatcherParams::kSectorWidth];
            if (d < sj.distance) sj = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(rj), d, Fold(mi.direction - mj.direction)};
        }
    }
}

}  // namespace tavrin
