// Finger selection from the watershed basins of the closed finger mask: basin statistics,
// orientation, grouping along finger axes, one head per group, heads from left to right.
#pragma once

#include <vector>

#include "common/ByteMap.h"
#include "segment/RegionRecord.h"

namespace tavrin {

// The heads of `table` (index = label) ordered by `MeanCol`, copied with `Group` 0. Consumes
// the heads: their `MeanCol` in the table is moved out of the way (+5000).
std::vector<RegionRecord> HeadsLeftToRight(std::vector<RegionRecord> &table);

// With exactly two fingers whose angles differ by more than 0.5 rad, a finger with more than
// twice the pixels of the other lends it its angle.
void HarmoniseFingerAngles(std::vector<RegionRecord> &fingers);

// `closedMask`: 255 finger, 0 background; `basins`: watershed labels 1 .. basinCount, 0 for
// watershed pixels. Returns the fingers, left first; `fingerMap` (same size) receives k at
// the pixels of finger k (for k up to 254) and 255 elsewhere.
std::vector<RegionRecord> SelectFingers(ConstByteMap closedMask, ConstInt32Map basins, int basinCount, ByteMap fingerMap);

}  // namespace tavrin
