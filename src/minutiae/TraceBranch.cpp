/*
 * Passes the call to the shared ridge walk with the branch rules on.
 */
#include "minutiae/TraceBranch.h"

namespace tavrin {

int TraceBranch(ConstByteMap image, RidgePath &path) { return TraceRidgeWalk(image, path, true); }

}  // namespace tavrin
