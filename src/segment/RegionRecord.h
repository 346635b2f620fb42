// One watershed basin inside the finger mask, or one selected finger.
#pragma once

#include <cstdint>

namespace tavrin {

struct RegionRecord {
    std::int32_t PixelCount = 0;  // pixels of the basin inside the finger mask
    float Angle = 0.0f;           // rotation in radians that makes the region upright
    float MeanRow = 0.0f;
    float MeanCol = 0.0f;
    std::int32_t Label = 0;       // basin label, 0 = no region
    std::int32_t Group = 0;       // group number from 1; 100 is added for the group's head
};

constexpr std::int32_t kGroupHead = 100;
constexpr double kHalfPi = 1.5707963267945;
constexpr double kPi = 3.141592653589;

}  // namespace tavrin
