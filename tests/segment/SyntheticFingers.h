// Synthetic two-finger images for the segmentation tests: fingers as ellipses filled with a
// ridge pattern on white paper.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/ByteMap.h"

namespace tavrin::test {

struct SyntheticFinger {
    double centreX, centreY;
    double halfWidth, halfHeight;
    double tiltDegrees = 0.0;  // positive: the top leans to the right
};

struct SyntheticImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    ConstByteMap view() const { return ConstByteMap(pixels.data(), width, height); }
    ByteMap view() { return ByteMap(pixels.data(), width, height); }
};

inline SyntheticImage DrawFingers(int width, int height, const std::vector<SyntheticFinger> &fingers) {
    SyntheticImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 255)};
    for (const SyntheticFinger &f : fingers) {
        const double a = f.tiltDegrees * 3.14159265358979 / 180.0, s = std::sin(a), c = std::cos(a);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double dx = x - f.centreX, dy = y - f.centreY;
                // Offsets in the finger's own upright frame.
                const double u = dx * c + dy * s, v = -dx * s + dy * c;
                if ((u / f.halfWidth) * (u / f.halfWidth) + (v / f.halfHeight) * (v / f.halfHeight) > 1.0) continue;
                const double ridge = std::sin(2.0 * 3.14159265358979 * (v + 0.3 * u) / 9.0);
                const auto value = static_cast<std::uint8_t>(120.0 + 100.0 * ridge);
                std::uint8_t &p = image.pixels[static_cast<std::size_t>(y) * width + x];
                if (value < p) p = value;
            }
        }
    }
    return image;
}

}  // namespace tavrin::test
