// Choice of the rating's core, opposite core and deltas among the refined points.
#pragma once

#include "extract/ExtractorState.h"
#include "quality/QualityCandidates.h"

namespace tavrin {

// points are full-resolution pixels. Keeps at most 10 cores of each opening with a misfit
// of at most 65 and 10 deltas of at most 90; the core (and the opposite core) is the kept
// point of its type with the highest flag, then the lower score, then the higher roughness,
// else the earlier. Deltas not above the core and not above the row limit go left when at
// or left of the left limit, right when at or right of the right limit (both 132 without any
// core); on each side a later delta wins with a higher flag, or an equal flag and a lower
// score. Clears the record first; the core direction stays 0.
void SelectQualitySingularPoints(const QualityCandidateList &points, SingularPoints &record);

}  // namespace tavrin
