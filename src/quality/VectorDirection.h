// Direction of a vector on the full circle, in 240 steps of 1.5 degrees.
#pragma once

namespace tavrin {

// Both magnitudes are halved together until they are below 128; a = arctangent table (row
// |dy|, column |dx|); a for dx >= 0, dy >= 0; 240 - a for dx >= 0, dy < 0; 120 - a for
// dx < 0, dy >= 0; 120 + a for both negative; 240 becomes 0. Result 0..239.
int VectorDirection(int dx, int dy);

}  // namespace tavrin
