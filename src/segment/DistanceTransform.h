// Distance transform of a reduced image by lower envelopes of parabolas (the linear-time
// method of Felzenszwalb and Huttenlocher). A site is a pixel below 250. Rows first: every row
// also has a site 'width' places before its first pixel, so a row without sites measures the
// distance to that virtual site. Then columns: the Euclidean distance, truncated. Each value
// is stored as its low 8 bits.
#pragma once

#include "common/ByteMap.h"
#include "common/WideVectors.h"

namespace tavrin {

// `in` and `out` have the same size.
void DistanceTransform(ConstByteMap in, ByteMap out);
// The same in a chosen form (both give the same bytes).
void DistanceTransform(ConstByteMap in, ByteMap out, VectorForm form);

}  // namespace tavrin
