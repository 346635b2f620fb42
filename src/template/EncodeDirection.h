// Direction of a minutia candidate of the labelled skeleton, found by tracing its ridges.
// Bit 7 of a skeleton pixel is a temporary visit mark; every mark set here is cleared again.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// Traces along the skeleton from the last of the count points in list (list holds at least
// limit + 1 entries): each step goes to the first unmarked ridge neighbour in the order E, NE,
// N, NW, W, SW, S, SE and marks it; the walk stops on a dead end, when the list holds more
// than limit points, or on a pixel whose code is not 1. Returns the final count, or 0 after a
// dead end with 10 points or fewer.
int TraceEncoderRidge(ByteMap skeleton, int *xs, int *ys, int count, int limit);

// Direction 0..127 of the ridge ending (code 3) or bifurcation (code 5) at (x, y), or -1 when
// the candidate is rejected (a ridge too short, a bifurcation without three branches).
int FindMinutiaDirection(ByteMap skeleton, int x, int y);

// Direction of a bifurcation from its three branch angles: the mean of the closest pair.
int BifurcationDirection(int a1, int a2, int a3);

}  // namespace tavrin
