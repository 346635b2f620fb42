// Immersion watershed (after Vincent and Soille) on an 8-bit image, 8-connected: basins are
// labelled 1, 2, ... in order of creation and watershed pixels 0. Neighbours are visited
// below, above, below right, above right, right, below left, above left, left.
#pragma once

#include "common/ByteMap.h"
#include "common/WideVectors.h"

namespace tavrin {

// Writes the label of every pixel into `labels` (same size) and returns the number of basins
// created. A final raster pass in place turns a basin pixel into watershed when a neighbour
// holds a smaller positive label.
int Watershed(ConstByteMap image, Int32Map labels);
// The same in a chosen form (both give the same labels).
int Watershed(ConstByteMap image, Int32Map labels, VectorForm form);

// The 8-bit basin image: the low 8 bits of each label, watershed (0) written as 255.
void BasinImage(ConstInt32Map labels, ByteMap out);

}  // namespace tavrin
