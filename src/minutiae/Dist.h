// Rounded Euclidean length of (a, b), a, b >= 0, from the shared distance table; sides of
// 150 or more are scaled down by a common factor k and the result scaled back up by k.
#pragma once

namespace tavrin {

int Dist(int a, int b);

}  // namespace tavrin
