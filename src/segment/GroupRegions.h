// Grouping of basins that lie along one finger's axis, and the head (topmost member) of each
// group, marked by adding 100 to its group number.
#pragma once

#include <vector>

#include "segment/RegionRecord.h"

namespace tavrin {

// `table` is indexed by label (entry 0 unused); entries with a zero `Label` take no part.
// Returns the number of groups.
int GroupRegions(std::vector<RegionRecord> &table);

}  // namespace tavrin
