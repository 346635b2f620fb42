#include "template/CCVector.h"

#include <cstdint>

namespace tavrin {

namespace {

constexpr int kBins = 512;

// Integer square root, rounded down.
std::int64_t FloorSqrt(std::int64_t v) {
    if (v <= 0) return 0;
    std::int64_t r = 0;
    std::int64_t bit = std::int64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

int Mod128(int v) { return ((v % 128) + 128) % 128; }

}  // namespace

void ComputeCCVector(const Minutia *minutiae, int count, std::uint8_t *out) {
    // Pair histogram: distance bin (32-pixel steps from 20 to 275) by the two minutiae's
    // directions relative to the line joining them (eight 45-degree sectors each).
    std::int32_t h[kBins] = {};
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const int dx = minutiae[j].x - minutiae[i].x;
            const int dy = minutiae[j].y - minutiae[i].y;
            const int d = PairDistance(dx, dy);
            if (d < 20 || d > 275) continue;
            const int theta = PairAngle(dx, dy);
            const int ai = Mod128(theta - minutiae[i].direction);
            const int aj = Mod128(Mod128(theta + 64) - minutiae[j].direction);
            const int bin = (d - 20) >> 5;
            const int bi = ai >> 4, bj = aj >> 4;
            ++h[bin * 64 + bi * 8 + bj];
            ++h[bin * 64 + bj * 8 + bi];
        }
    }
    for (std::int32_t &v : h) v *= 32;

    // Standardise to 1024 times the z-score, then shift so that the smallest value is 0.
    // Sums and squares are taken in 64 bits: a template of many minutiae can put more
    // than 2^31 into the variance, which 32-bit sums would wrap.
    std::int64_t total = 0;
    for (std::int32_t v : h) total += v;
    const std::int64_t mean = total / kBins;
    std::int64_t squares = 0;
    for (std::int32_t v : h) squares += (v - mean) * (v - mean);
    const std::int64_t variance = squares / kBins;
    std::int32_t z[kBins];
    if (variance == 0) {
        for (int k = 0; k < kBins; ++k) z[k] = h[k];
    } else {
        const std::int64_t sd = FloorSqrt(variance);
        std::int32_t lowest = 0;
        for (int k = 0; k < kBins; ++k) {
            // |h - mean| / sd is at most sqrt(511) or so, hence within 32 bits.
            z[k] = static_cast<std::int32_t>(((h[k] - mean) * 1024) / sd);
            if (z[k] < lowest) lowest = z[k];
        }
        for (std::int32_t &v : z) v -= lowest;
    }

    for (int r = 0; r < kCCRows; ++r) {
        const std::int8_t *row = kCCProjection + r * kCCColumns;
        std::int64_t s = 0;
        for (int k = 0; k < kCCColumns; ++k) s += static_cast<std::int64_t>(row[k]) * z[k];
        const std::int64_t v = s >> 15;  // rounds towards minus infinity
        // Magnitudes beyond 127 do not fit the sign-magnitude byte: they saturate rather
        // than wrap into the sign bit.
        const std::int64_t magnitude = v < 0 ? -v : v;
        const std::uint8_t m = static_cast<std::uint8_t>(magnitude > 127 ? 127 : magnitude);
        out[r] = v >= 0 ? m : static_cast<std::uint8_t>(m | 0x80);
    }
}

}  // namespace tavrin
