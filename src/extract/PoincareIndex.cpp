/*
 * Walks the ring from its last code round to it again, reading each code as v or v + 120,
 * whichever is nearer the previous reading, and sums the turns.
 */
#include "extract/PoincareIndex.h"

#include <cstdlib>

namespace tavrin {
namespace {

// Distance of two doubled-range directions (0..239) on the circle of 240.
int CircularDistance(int a, int b) {
    const int d = std::abs(a - b);
    return d > 120 ? 240 - d : d;
}

}  // namespace

int PoincareIndex(int n, const int *ring) {
    if (n <= 0 || ring == nullptr) return 0;
    int previous = ring[n - 1];
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        const int v = ring[i];
        const int d1 = CircularDistance(previous, v);
        const int d2 = CircularDistance(previous, v + 120);
        if (d1 == d2) return 0;
        const int c = d1 < d2 ? v : v + 120;
        int step = c - previous;
        // From 230 to 5 is -225, which becomes 15.
        if (step > 120) step -= 240;
        if (step < -120) step += 240;
        sum += step;
        previous = c;
    }
    // The walk ends on its starting direction, so the sum is a multiple of 120.
    return sum / 120;
}

}  // namespace tavrin
