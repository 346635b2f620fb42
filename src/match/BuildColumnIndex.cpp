#include "match/BuildColumnIndex.h"

namespace tavrin {

void BuildColumnIndex(const MatchHeader &header, const MatchMinutia *table, ColumnIndex &index) {
    const int size = header.halfWidth > 0 ? 2 * header.halfWidth : 1;
    index.assign(static_cast<std::size_t>(size), -1);
    for (int i = 0; i < header.count; ++i) {
        int c = header.halfWidth + table[i].x;
        if (c < 0) c = 0;
        if (c > size - 1) c = size - 1;
        index[static_cast<std::size_t>(c)] = i;  // a later minutia in the same column wins
    }
    // Walk from the right carrying the last value seen: empty columns take it.
    std::int32_t carried = 0;
    for (int c = size - 1; c >= 0; --c) {
        std::int32_t &e = index[static_cast<std::size_t>(c)];
        if (e == -1) e = carried;
        else carried = e;
    }
}

}  // namespace tavrin
