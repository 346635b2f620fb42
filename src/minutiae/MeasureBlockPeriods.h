// Ridge period of every block from the dark and bright extremes of its signature, with the
// regularity, contrast and neighbourhood checks.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/ByteMap.h"
#include "common/ScratchArena.h"
#include "minutiae/SampleRidgeSignatures.h"

namespace tavrin {

// Signed period codes of one block.
inline constexpr int kPeriodNone = 0;          // background or outer ring
inline constexpr int kPeriodUnusable = -1;     // too few extremes, equal kinds in a row, out of range
inline constexpr int kPeriodOutlier = -2;      // differs from its neighbourhood
inline constexpr int kPeriodIrregular = -3;    // irregular spacing of the extremes
inline constexpr int kPeriodWeak = -4;         // too little contrast
inline constexpr int kPeriodMin = 40;          // 4.0 pixels
inline constexpr int kPeriodMax = 200;         // 20.0 pixels

inline constexpr std::uint8_t kExtremumMinimum = 1;  // dark
inline constexpr std::uint8_t kExtremumMaximum = 2;  // bright
inline constexpr int kMaxExtrema = 10;

// Extremes of one signature in increasing position (1..22).
struct RidgeExtrema {
    std::uint8_t count = 0;
    std::array<std::uint8_t, kMaxExtrema> position{};
    std::array<std::uint8_t, kMaxExtrema> kind{};
};

RidgeExtrema FindRidgeExtrema(const RidgeSignature &signature);

// Period code from the extremum list: mean spacing of the minima (else the maxima) in
// tenths of a pixel, else twice the first distance; -1 when unusable or outside 40..200.
int PeriodFromExtrema(const RidgeExtrema &extrema);

// The code, or -3 / -4 when the spacing of the extremes is irregular or their contrast
// weak, for a positive code.
int CheckExtremaRegularity(const RidgeExtrema &extrema, const RidgeSignature &signature, int code);

// In place, row-major: a block whose code is more than 2.0 pixels away from the mean of the
// positive codes in its 5 x 5 neighbourhood becomes -2. Working memory comes from scratch
// when given.
void RejectPeriodOutliers(ConstByteMap blockClasses, Int32Map codes, ScratchArena *scratch = nullptr);

// Codes of every block (same grid as blockClasses): 0 for class 8 and the outer ring,
// otherwise the measured and checked code.
void MeasureBlockPeriods(ConstByteMap blockClasses, std::span<const RidgeSignature> signatures, Int32Map codes,
                         ScratchArena *scratch = nullptr);

}  // namespace tavrin
