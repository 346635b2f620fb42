// 8-connected labelling of the foreground blocks of a coarse grid in two passes.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// labels and background have one size; background nonzero means not labelled. Returns the
// next free label: labels in use are 1 .. result - 1 (some may end unused after merging).
int LabelComponents(Int32Map labels, ConstByteMap background);

}  // namespace tavrin
