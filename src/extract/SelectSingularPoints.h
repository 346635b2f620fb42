// Picks the core, the opposite core and one delta on each side of the core from the refined
// points, into the singular-point record (coordinates doubled to full resolution).
#pragma once

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"
#include "extract/SingularCandidates.h"

namespace tavrin {

// points in half-resolution pixels; meanReliability is the coarse grid's mean reliability
// (lower is clearer); (centreColumn, referenceRow) is where a core is expected. Writes the
// record's entries 0, 1 and 3..8; entries of points not found are left as they are.
void SelectSingularPoints(const SingularCandidates &points, ConstByteMap meanReliability, int centreColumn,
                          int referenceRow, SingularPoints &record);

}  // namespace tavrin
