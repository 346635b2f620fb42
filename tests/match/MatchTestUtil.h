// Generated minutia sets for matcher tests: directions follow a smooth loop-like ridge flow
// (so that unrelated templates share the local statistics of real ones), positions keep a
// least spacing, and a rigid move with losses, additions and jitter imitates a second
// impression of the same finger.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "template/FeatureTemplate.h"
#include "template/TemplateTestUtil.h"

namespace tavrin::test {

struct FingerModel {
    double coreX = 0, coreY = 0;  // centre of the loop
    double turn = 0;              // overall rotation of the flow, radians
};

inline FingerModel RandomFingerModel(std::mt19937 &rng) {
    std::uniform_real_distribution<double> core(-60.0, 60.0), turn(-0.6, 0.6);
    return FingerModel{core(rng), core(rng), turn(rng)};
}

// Ridge flow direction at (x, y) in 128 steps per turn, with a random sense (0 or 64 added).
inline int FlowDirection(const FingerModel &f, double x, double y, std::mt19937 &rng) {
    const double angle = 0.5 * std::atan2(y - f.coreY, x - f.coreX) + f.turn + 1.5707963267948966;
    int d = static_cast<int>(std::lround(angle * 128.0 / (2.0 * 3.14159265358979323846)));
    if (std::uniform_int_distribution<int>(0, 1)(rng)) d += 64;
    return ((d % 128) + 128) % 128;
}

inline bool FarFromAll(const std::vector<Minutia> &set, int x, int y, int spacing) {
    for (const Minutia &m : set)
        if ((m.x - x) * (m.x - x) + (m.y - y) * (m.y - y) < spacing * spacing) return false;
    return true;
}

// n minutiae inside +-rangeX, +-rangeY with at least `spacing` pixels between any two.
inline std::vector<Minutia> FingerMinutiae(std::mt19937 &rng, const FingerModel &f, int n, int rangeX = 140,
                                           int rangeY = 190, int spacing = 12) {
    std::uniform_int_distribution<int> px(-rangeX, rangeX), py(-rangeY, rangeY), type(0, 1);
    std::vector<Minutia> m;
    while (static_cast<int>(m.size()) < n) {
        const int x = px(rng), y = py(rng);
        if (!FarFromAll(m, x, y, spacing)) continue;
        m.push_back(Minutia{x, y, FlowDirection(f, x, y, rng), type(rng)});
    }
    return m;
}

inline void SortByXDescending(std::vector<Minutia> &m) {
    std::stable_sort(m.begin(), m.end(), [](const Minutia &a, const Minutia &b) { return a.x > b.x; });
}

struct Distortion {
    double maxRotationDegrees = 30;
    int maxShift = 60;
    double dropShare = 0.2;
    double addShare = 0.1;
    int positionJitter = 3;
    int directionJitter = 3;
};

// A second impression: rotated about the centre, shifted, 20 % lost, 10 % spurious added,
// jittered in position and direction.
inline std::vector<Minutia> MovedImpression(std::mt19937 &rng, const FingerModel &f, const std::vector<Minutia> &in,
                                            const Distortion &d = {}) {
    std::uniform_real_distribution<double> rot(-d.maxRotationDegrees, d.maxRotationDegrees);
    std::uniform_int_distribution<int> shift(-d.maxShift, d.maxShift), pj(-d.positionJitter, d.positionJitter),
        dj(-d.directionJitter, d.directionJitter);
    const double a = rot(rng) * 3.14159265358979323846 / 180.0;
    const int tx = shift(rng), ty = shift(rng);
    const double c = std::cos(a), s = std::sin(a);
    const int steps = static_cast<int>(std::lround(a * 128.0 / (2.0 * 3.14159265358979323846)));

    std::vector<Minutia> kept = in;
    std::shuffle(kept.begin(), kept.end(), rng);
    kept.resize(kept.size() - static_cast<std::size_t>(std::lround(d.dropShare * static_cast<double>(in.size()))));
    std::vector<Minutia> out;
    for (const Minutia &m : kept) {
        Minutia t = m;
        t.x = static_cast<int>(std::lround(c * m.x - s * m.y)) + tx + pj(rng);
        t.y = static_cast<int>(std::lround(s * m.x + c * m.y)) + ty + pj(rng);
        t.direction = ((m.direction + steps + dj(rng)) % 128 + 128) % 128;
        out.push_back(t);
    }
    // Spurious minutiae, placed in the moved frame with the moved flow.
    const int add = static_cast<int>(std::lround(d.addShare * static_cast<double>(in.size())));
    std::uniform_int_distribution<int> px(-140, 140), py(-190, 190), type(0, 1);
    for (int k = 0; k < add;) {
        const int x = px(rng), y = py(rng);
        if (!FarFromAll(out, x, y, 8)) continue;
        // Flow of the moved finger at (x, y): the original flow at the inverse-moved point, turned.
        const double ux = c * (x - tx) + s * (y - ty), uy = -s * (x - tx) + c * (y - ty);
        out.push_back(Minutia{x, y, (FlowDirection(f, ux, uy, rng) + steps + 128) % 128, type(rng)});
        ++k;
    }
    SortByXDescending(out);
    return out;
}

}  // namespace tavrin::test
