// The centre of the rated fingerprint and how symmetric its area lies round it.
#pragma once

#include <vector>

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"
#include "quality/MinutiaSpread.h"

namespace tavrin {

struct QualityCentre {
    bool found = false;
    int x = 0, y = 0;  // image pixels
};

// The core of the record when both its coordinates are nonzero; otherwise the minutia whose
// block (row y / 8, column x / 8) has the largest roughnessSum (the first of equal ones;
// positions outside the block grid are ignored); otherwise none.
QualityCentre FindQualityCentre(const SingularPoints &record, const std::vector<MinutiaPosition> &minutiae,
                                ConstByteMap roughnessSum);

struct ShapeBalance {
    double r1 = 1.0;  // min(up, down) / max(up, down) along the centre's column
    double r2 = 1.0;  // min(left, right) / max(left, right) along its row
};

// Distances from the centre to the farthest area pixel (255) above, below, left and right
// of it in its column and row. A ratio is 0 when one of its distances is 0. Without a centre,
// or with a centre outside the area, both ratios are 1.
ShapeBalance MeasureShapeBalance(ConstByteMap foregroundPixels, const QualityCentre &centre);

}  // namespace tavrin
