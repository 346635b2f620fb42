// Helpers of the quality tests: templates with chosen minutiae, synthetic ridge images.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "quality/MinutiaSpread.h"
#include "template/FeatureTemplate.h"

namespace tavrin::test {

// A FeatureTemplate of capacity 600 holding the given centre-relative positions.
inline std::vector<std::uint8_t> MakeTemplate(const std::vector<MinutiaPosition> &relative, int halfWidth, int halfHeight) {
    std::vector<std::uint8_t> t(kHeaderSize + kMinutiaBytes * 128 + kCCVectorBytes, 0);
    t[kOffCount] = static_cast<std::uint8_t>(relative.size());
    t[kOffCapacity] = kCapacity600;
    WriteU16LE(&t[kOffHalfWidth], static_cast<std::uint16_t>(halfWidth));
    WriteU16LE(&t[kOffHalfHeight], static_cast<std::uint16_t>(halfHeight));
    for (std::size_t i = 0; i < relative.size(); ++i) {
        Minutia m;
        m.x = relative[i].x;
        m.y = relative[i].y;
        EncodeMinutia(m, &t[MinutiaOffset(static_cast<int>(i), kCapacity600)]);
    }
    return t;
}

// Ridges of the given period running at angle degrees (from +x towards +y): grey level
// 128 + amplitude * cos(2 pi d / period), d the distance across the ridges.
inline std::vector<std::uint8_t> RidgeImage(int w, int h, double degrees, double period, double amplitude = 100) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h);
    const double a = degrees * 3.14159265358979 / 180.0;
    const double nx = -std::sin(a), ny = std::cos(a);  // normal of the ridges
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(
                std::lround(128 + amplitude * std::cos(2 * 3.14159265358979 * (x * nx + y * ny) / period)));
    return image;
}

}  // namespace tavrin::test
