// The rotation between a finger's upright view and the image it was found in, and bilinear
// sampling, both in single precision.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/ByteMap.h"

namespace tavrin {

struct UprightRotation {
    float sine = 0.0f;
    float cosine = 1.0f;

    // Sine and cosine are taken in double precision and rounded, so that they do not depend
    // on the single-precision routines of a particular runtime.
    explicit UprightRotation(float angle)
        : sine(static_cast<float>(std::sin(static_cast<double>(angle)))),
          cosine(static_cast<float>(std::cos(static_cast<double>(angle)))) {}

    // Position in the unrotated image of the point at offset (dx, dy) from the centre of the
    // upright view, for the centre (centreRow, centreCol) in the unrotated image.
    void Map(float dx, float dy, float centreRow, float centreCol, float &row, float &col) const {
        row = dx * sine + centreRow + dy * cosine;
        col = dx * cosine + centreCol - dy * sine;
    }
};

// Bilinear interpolation at (row, col), truncated; the caller keeps row in [0, height - 1)
// and col in [0, width - 1).
inline int SampleBilinear(ConstByteMap image, float row, float col) {
    const int r = static_cast<int>(row), c = static_cast<int>(col);
    const float fr = row - static_cast<float>(r), fc = col - static_cast<float>(c);
    const std::uint8_t *top = image.row(r);
    const std::uint8_t *bottom = image.row(r + 1);
    const float value = (1.0f - fr) * ((1.0f - fc) * top[c] + fc * top[c + 1]) +
                        fr * ((1.0f - fc) * bottom[c] + fc * bottom[c + 1]);
    return static_cast<int>(value);
}

// True when 1 <= v < limit - 1, the range in which bilinear sampling stays inside.
inline bool InsideSampling(float v, int limit) { return v >= 1.0f && v < static_cast<float>(limit - 1); }

}  // namespace tavrin
