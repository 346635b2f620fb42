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

// Longer sides below this keep the scale at 7 or less (template coordinates are -511..511,
// so every difference of two of them does).
constexpr int kFastScaleLimit = 7 * kLookupSide;

// floor(v / s) = (v * kScaleReciprocal[s]) >> 16 for v < kFastScaleLimit and s = 1..7
// (the reciprocals are rounded up; the error stays below one for v < 13000).
constexpr std::uint32_t kScaleReciprocal[8] = {0, 65536, 32768, 21846, 16384, 13108, 10923, 9363};

// The geometry table cell of the sides |dx|, |dy| brought below 150 by the scale s.
inline int GeometryCell(const MatcherTables &t, int dx, int dy, int &s) {
    const int a = dx < 0 ? -dx : dx;
    const int b = dy < 0 ? -dy : dy;
    const int longer = a > b ? a : b;
    if (longer < kFastScaleLimit) {
        // s = max(a / 150, b / 150) + 1, which is 1 when both sides are below 150; no branch
        // on the side lengths or signs, whose outcome no predictor can know.
        s = static_cast<int>(static_cast<unsigned>(longer) / kLookupSide) + 1;
        const std::uint32_t r = kScaleReciprocal[s];
        const int as = static_cast<int>((static_cast<std::uint32_t>(a) * r) >> 16);
        const int bs = static_cast<int>((static_cast<std::uint32_t>(b) * r) >> 16);
        return t.geometry[as * kLookupSide + bs];
    }
    s = longer / kLookupSide + 1;
    return t.geometry[(a / s) * kLookupSide + b / s];
}

inline PolarVector MatchDistance(const MatcherTables &t, int dx, int dy) {
    int s;
    const int cell = GeometryCell(t, dx, dy, s);
    // theta = t, or 64 - t when dx < 0; then 128 - theta when dy < 0.
    const int sx = dx < 0 ? -1 : 0, sy = dy < 0 ? -1 : 0;
    int theta = cell >> 8;
    theta = ((theta ^ sx) - sx) + (sx & 64);
    theta = ((theta ^ sy) - sy) + (sy & 128);
    return {(cell & 0xFF) * s, theta};
}

// MatchDistance of (dx, dy) and of (-dx, -dy) from one table lookup: both have the same
// sides, and only the signs applied to the table angle differ.
inline void MatchDistanceBothWays(const MatcherTables &t, int dx, int dy, PolarVector &forward, PolarVector &backward) {
    int s;
    const int cell = GeometryCell(t, dx, dy, s);
    const int distance = (cell & 0xFF) * s;
    const int base = cell >> 8;
    auto direction = [base](int sx, int sy) {
        const int theta = ((base ^ sx) - sx) + (sx & 64);
        return ((theta ^ sy) - sy) + (sy & 128);
    };
    forward = {distance, direction(dx < 0 ? -1 : 0, dy < 0 ? -1 : 0)};
    backward = {distance, direction(dx > 0 ? -1 : 0, dy > 0 ? -1 : 0)};
}

// Distance and the direction of (dx, dy) relative to a minutia direction, modulo 128.
inline PolarVector RelativePolar(const MatcherTables &t, int dx, int dy, int direction) {
    PolarVector v = MatchDistance(t, dx, dy);
    // (theta - direction) modulo 128, theta in 0..128.
    v.angle = (v.angle - (direction & 127)) & 127;
    return v;
}

inline PolarVector MatchDistance(int dx, int dy) { return MatchDistance(GetMatcherTables(), dx, dy); }
inline PolarVector RelativePolar(int dx, int dy, int direction) {
    return RelativePolar(GetMatcherTables(), dx, dy, direction);
}

}  // namespace tavrin
