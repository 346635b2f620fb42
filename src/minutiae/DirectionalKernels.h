// The oriented kernels of the ridge/valley classifier: three sizes (5, 7, 9) by eight
// direction classes, with their decision thresholds.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin {

inline constexpr int kFilterSizes = 3;    // index 0: 5 x 5, 1: 7 x 7, 2: 9 x 9
inline constexpr int kFilterClasses = 8;  // class d: ridges at d x 22.5 degrees
inline constexpr int kFilterMaxReach = 4;

struct DirectionalKernel {
    int reach = 0;  // 2, 3 or 4: the kernel spans -reach .. +reach
    // weight[dy + 4][dx + 4]; entries beyond the reach are 0.
    std::array<std::array<std::int16_t, 9>, 9> weight{};
    int at(int dy, int dx) const { return weight[dy + kFilterMaxReach][dx + kFilterMaxReach]; }
};

const DirectionalKernel &FilterKernel(int sizeIndex, int directionClass);
int FilterThreshold(int sizeIndex, int directionClass);

// Class 0..7 of an orientation code 0..120 (1.5 degree steps; 113..120 wrap to class 0).
int FilterClassOfCode(int code);

// Kernel size index for the period byte of a block: 5 x 5 for 3.6..6.5 pixels, 9 x 9 from
// 10.5 pixels (and for the unfilled codes 252..255), 7 x 7 otherwise.
int FilterSizeForPeriod(int periodByte);

}  // namespace tavrin
