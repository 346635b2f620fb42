// Synthetic ridge patterns of known direction and period for the front-end and binarisation
// tests: straight sinusoidal ridges, dark (0 phase) on a light background.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace tavrin::test {

struct RidgePattern {
    double angleDegrees = 0;  // ridge direction from +x towards +y (rows downwards)
    double period = 8;        // pixels between ridge centres
    double amplitude = 100;
    double mean = 128;
};

// Phase across the ridges at (x, y): 0 on a ridge centre, pi on a valley centre.
inline double RidgePhase(const RidgePattern &p, double x, double y) {
    const double a = p.angleDegrees * std::numbers::pi / 180.0;
    const double across = -x * std::sin(a) + y * std::cos(a);
    return 2.0 * std::numbers::pi * across / p.period;
}

// Grey value: mean - amplitude * cos(phase), so ridge centres are dark.
inline std::vector<std::uint8_t> MakeRidgeImage(const RidgePattern &p, int width, int height, double noise = 0,
                                                unsigned seed = 1) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = p.mean - p.amplitude * std::cos(RidgePhase(p, x, y));
            if (noise > 0) v += gauss(rng);
            image[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
        }
    return image;
}

// Orientation code (1.5 degree steps, 0..119) of a direction in degrees.
inline int DirectionCode(double angleDegrees) {
    long code = std::lround(angleDegrees / 1.5);
    code %= 120;
    if (code < 0) code += 120;
    return static_cast<int>(code);
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed, int lo = 0, int hi = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<std::uint8_t> v(n);
    for (auto &b : v) b = static_cast<std::uint8_t>(dist(rng));
    return v;
}

}  // namespace tavrin::test
