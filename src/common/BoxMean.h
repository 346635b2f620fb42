// Clipped square mean filter: every pixel becomes the truncated mean of the
// (2r + 1) x (2r + 1) window centred on it, counting only the pixels inside the image.
#pragma once

#include "common/ByteMap.h"
#include "common/RowSums.h"
#include "common/ScratchArena.h"
#include "common/WideVectors.h"

namespace tavrin {

// destination has the size of source and may be the same map (the result replaces the
// image only once it is complete). Running column and row sums: the cost per pixel does not
// depend on the radius. A radius below 0 is taken as 0.
void BoxMean(ConstByteMap source, ByteMap destination, int radius);
// The same in a chosen form (both give the same bytes). Working memory comes from scratch
// when given.
void BoxMean(ConstByteMap source, ByteMap destination, int radius, VectorForm form, ScratchArena *scratch = nullptr);

inline void BoxMean(ByteMap image, int radius) { BoxMean(ConstByteMap(image), image, radius); }

// The same means at the pixels of spans only (one span per row, clipped to the row); the
// other pixels of destination are left alone. Reads the source only inside the bounding box
// of the windows of those pixels. destination must not be the source (nothing is written
// then).
void BoxMeanOfSpans(ConstByteMap source, ByteMap destination, int radius, const ColumnSpan *spans, VectorForm form,
                    ScratchArena *scratch = nullptr);

}  // namespace tavrin
