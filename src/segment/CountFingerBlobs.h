// The number of finger-sized blobs in the closed foreground mask, as the test for an image
// of more than two fingers: a four-finger slap shows its fingertips as separate blobs even
// when each is too small a share of the crop to pass the region-size rule of the selection.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Blobs (8-connected pixels of 200 or more) holding at least a third of the largest blob's
// pixels. A third keeps the little finger of a slap (about half the area of the middle
// one) and leaves out the fragments that a patchy single finger breaks into.
int CountFingerBlobs(ConstByteMap closedMask);

}  // namespace tavrin
