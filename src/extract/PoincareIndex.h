// Poincare index of a closed ring of direction codes (0..119): +1 round a core, -1 round a
// delta for rings walked clockwise on screen (y downwards), 0 for a plain flow.
#pragma once

namespace tavrin {

// ring holds n codes in ring order. A step that is equally far from both readings of a
// direction (exactly 90 degrees) makes the index 0 at once.
int PoincareIndex(int n, const int *ring);

}  // namespace tavrin
