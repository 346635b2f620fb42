// Orientation of finger regions from their second moments: the angle that turns the region's
// main axis upright (0 for an upright region, positive when its top leans to the right).
#pragma once

#include <vector>

#include "common/ByteMap.h"
#include "segment/RegionRecord.h"

namespace tavrin {

// Second moments (divided by the pixel count) and the extents (largest minus smallest) of
// the region's columns and rows.
struct RegionMoments {
    float sxx = 0.0f;
    float syy = 0.0f;
    float sxy = 0.0f;
    int columnExtent = 0;
    int rowExtent = 0;
};

float OrientationFromMoments(const RegionMoments &m);

// Sets `Angle` of every table entry (index = label) with a nonzero `Label`, from the pixels
// of `labels` holding that label and the entry's centre.
void RegionOrientations(ConstInt32Map labels, std::vector<RegionRecord> &table);

}  // namespace tavrin
