// Distance and direction of a vector between two minutiae, as the matcher measures them:
// a vector with a side of 150 or more is scaled down by s = max(|dx|/150, |dy|/150) + 1 and
// the table distance multiplied by s again. Inline because every stage calls them in its
// innermost loop.
#pragma once

#include <cstdint>

#include "match/PrepareMatcher.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

struct PolarVector {
    int distance;
    int angle;  // absolute direction 0..128 from MatchDistance; relative 0..127 from RelativePolar
};

// a / s for the small scales of template coordinates (differences below 1050 give s <= 7),
// as constant divisions the compiler turns into multiplications.
inline int DivideByScale(int v, int s) {
    switch (s) {
        case 2: return v / 2;
        case 3: return v / 3;
        case 4: return v / 4;
        case 5: return v / 5;
        case 6: return v / 6;
        case 7: return v / 7;
        default: return v / s;
    }
}

inline PolarVector MatchDistance(const MatcherTables &t, int dx, int dy) {
    int a = dx < 0 ? -dx : dx;
    int b = dy < 0 ? -dy : dy;
    int s = 1;
    if (a >= kLookupSide || b >= kLookupSide) {
        const int sa = a / kLookupSide, sb = b / kLookupSide;
        s = (sa > sb ? sa : sb) + 1;
        a = DivideByScale(a, s);
        b = DivideByScale(b, s);
    }
    const int cell = t.geometry[a * kLookupSide + b];
    int theta = cell >> 8;
    if (dx < 0) theta = 64 - theta;
    if (dy < 0) theta = 128 - theta;
    return {(cell & 0xFF) * s, theta};
}

// Distance and the direction of (dx, dy) relative to a minutia direction, modulo 128.
inline PolarVector RelativePolar(const MatcherTables &t, int dx, int dy, int direction) {
    direction &= 127;
    PolarVector v = MatchDistance(t, dx, dy);
    int r = v.angle - direction;
    if (v.angle <= direction) r += 128;
    while (r >= 128) r -= 128;
    v.angle = r;
    return v;
}

inline PolarVector MatchDistance(int dx, int dy) { return MatchDistance(GetMatcherTables(), dx, dy); }
inline PolarVector RelativePolar(int dx, int dy, int direction) {
    return RelativePolar(GetMatcherTables(), dx, dy, direction);
}

}  // namespace tavrin
