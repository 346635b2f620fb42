// Column index of a minutia table sorted by x descending: entry c holds the last position
// whose x is at least c - W, so that searches visit only the minutiae of a column range.
#pragma once

#include "match/MatchTypes.h"

namespace tavrin {

// Builds the index in place. It has 2W entries, growing with the template's half width (a
// record from a large image can state any 16-bit half width), and one entry at least, so
// that a half width of 0 still yields a valid index in which every minutia sits in column 0.
void BuildColumnIndex(const MatchHeader &header, const MatchMinutia *table, ColumnIndex &index);

// Entry at column c with the clamping every search uses: below 0 -> belowValue, past the
// end -> the last entry.
inline int ColumnEntry(const ColumnIndex &index, int c, int belowValue) {
    if (c < 0) return belowValue;
    const int last = static_cast<int>(index.size()) - 1;
    return index[static_cast<std::size_t>(c > last ? last : c)];
}

// The last position whose x is at least x_i - 220: the end of minutia i's neighbour search.
inline int SearchLimit(const MatchHeader &header, const ColumnIndex &index, int x) {
    return ColumnEntry(index, header.halfWidth + x - MatcherParams::kNeighbourColumnWindow, header.count - 1);
}

}  // namespace tavrin
