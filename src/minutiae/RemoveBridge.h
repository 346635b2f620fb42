// Decides, for a bifurcation whose three traced branches end at three different points,
// whether one branch is a bridge across to another ridge or a side branch to remove.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/TraceRidge.h"

namespace tavrin {

// branches[b].p[0] is the bifurcation, p[1] the branch's first pixel, p[n - 1] its end.
// Returns 1 when it acted or declined for an angle reason, 0 when no single branch leads to
// another bifurcation.
int RemoveBridge(ByteMap image, const RidgePath branches[3]);

}  // namespace tavrin
