// A 512 x 512 padded frame of concentric ridges (period 9 pixels) with the direction maps
// that belong to it, for the benchmarks of the smoothing, period and binarisation stages.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tavrin::bench {

struct RidgeStageInput {
    static constexpr int kSide = 512, kHalf = kSide / 2, kBlocks = kSide / 8;
    std::vector<std::uint8_t> image, pixelOrientation, blockDirection, blockClasses, blockPeriod;

    RidgeStageInput()
        : image(kSide * kSide), pixelOrientation(kHalf * kHalf), blockDirection(kBlocks * kBlocks),
          blockClasses(kBlocks * kBlocks), blockPeriod(kBlocks * kBlocks, 90) {
        const double cx = 230, cy = 290;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const double r = std::hypot(x - cx, y - cy);
                const double v = 128 - 90 * std::cos(2 * std::numbers::pi * r / 9.0) + 15 * std::sin(x * 0.37 + y * 1.3);
                const bool margin = x < 6 || y < 6 || x >= kSide - 6 || y >= kSide - 6;
                image[y * kSide + x] = margin ? 255 : static_cast<std::uint8_t>(std::fmax(0, std::fmin(255, v)));
            }
        auto code = [&](double x, double y) {
            // Ridges run round the centre: direction perpendicular to the radius.
            double a = std::atan2(y - cy, x - cx) * 180 / std::numbers::pi + 90;
            a = std::fmod(a + 360, 180);
            return static_cast<std::uint8_t>(static_cast<int>(a / 1.5) % 120);
        };
        for (int y = 0; y < kHalf; ++y)
            for (int x = 0; x < kHalf; ++x) pixelOrientation[y * kHalf + x] = code(2 * x + 1, 2 * y + 1);
        for (int y = 0; y < kBlocks; ++y)
            for (int x = 0; x < kBlocks; ++x) {
                const std::uint8_t c = code(8 * x + 4, 8 * y + 4);
                const bool ring = x == 0 || y == 0 || x == kBlocks - 1 || y == kBlocks - 1;
                blockDirection[y * kBlocks + x] = ring ? 128 : c;
                blockClasses[y * kBlocks + x] = ring ? 8 : static_cast<std::uint8_t>(((c + 7) / 15) % 8);
            }
    }
};

}  // namespace tavrin::bench
