// The ridge walk along one branch of a bifurcation.
#pragma once

#include "minutiae/TraceRidge.h"

namespace tavrin {

// As TraceRidge, but never steps onto a 4-neighbour of the point before the last (no
// cutting back across a corner), and returns 2 at once on reaching a bifurcation (code 5).
int TraceBranch(ConstByteMap image, RidgePath &path);

}  // namespace tavrin
