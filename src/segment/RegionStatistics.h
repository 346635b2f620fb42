// Pixel counts and centres of the basins of a label image (0 = no basin). Basins covering
// less than 5 % of the image are cleared.
#pragma once

#include <vector>

#include "common/ByteMap.h"
#include "segment/RegionRecord.h"

namespace tavrin {

// Returns a table indexed by label, entries 0 .. basinCount; labels outside 1 .. basinCount
// are not counted.
std::vector<RegionRecord> RegionStatistics(ConstInt32Map labels, int basinCount);

}  // namespace tavrin
