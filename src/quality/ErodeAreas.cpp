/*
 * Peels one layer off the nonzero areas of a block map, in place.
 */
#include "quality/ErodeAreas.h"

#include <vector>

namespace tavrin {

void ErodeAreas(ByteMap areaBlocks) {
    if (areaBlocks.empty()) return;
    const int w = areaBlocks.width, h = areaBlocks.height;
    // Neighbours are read from this copy; otherwise a block cleared earlier in the pass would
    // clear the next one too.
    const std::vector<std::uint8_t> before(areaBlocks.data, areaBlocks.data + areaBlocks.size());
    const ConstByteMap b(before.data(), w, h);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x)
            if (b.at(x, y) != 0 && (b.at(x - 1, y) == 0 || b.at(x + 1, y) == 0 || b.at(x, y - 1) == 0 || b.at(x, y + 1) == 0))
                areaBlocks.at(x, y) = 0;
}

}  // namespace tavrin
