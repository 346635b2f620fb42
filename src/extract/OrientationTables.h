// Rule-generated trigonometric and arctangent tables of the orientation stages, and the
// vector average of direction codes built on them. Direction codes are 0..119 for a half
// turn in 1.5 degree steps (127 = none, bit 7 = masked); a code contributes its doubled-angle
// vector so that opposite directions add up instead of cancelling.
#pragma once

#include <cstdint>

namespace tavrin {

constexpr int kDirectionCodes = 120;    // codes 0..119
constexpr int kNoDirection = 127;
constexpr std::uint8_t kMaskedBit = 0x80;
constexpr int kArctanSide = 128;

// trunc(10000 cos(code * 3 deg)) and trunc(10000 sin(code * 3 deg)), 120 entries by code.
const std::int16_t *DoubledCos10000();
const std::int16_t *DoubledSin10000();
// trunc(8192 cos(k * 1.5 deg)) and the sine, 240 entries; read at k = 2 * code.
const std::int16_t *Cos8192();
const std::int16_t *Sin8192();
// trunc(atan2(row, column) / 1.5 deg), 0..60, index row * 128 + column; entry 0 is 0.
const std::uint8_t *ArctanTable();

// How a vector sum is brought into the arctangent table's range.
enum class VectorReduction {
    kDivide,  // divide both magnitudes by max(|sin|/128 + 1, |cos|/128 + 1) (block estimators)
    kHalve,   // shift both signed sums right (towards minus infinity) until both magnitudes
              // are below 128, then take the magnitudes (block smoothing)
};

// Direction code 0..119 of a doubled-angle vector sum (cosine sum sc, sine sum ss).
int AverageDirectionCode(std::int32_t sc, std::int32_t ss, VectorReduction reduction);

}  // namespace tavrin
