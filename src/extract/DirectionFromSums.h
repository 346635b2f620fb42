// Ridge direction and reliability from four directional difference sums (along 0, 45, 90
// and 135 degrees): the direction lies between the two measured directions with the
// smallest sums, refined by the outer pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "extract/OrientationTables.h"

namespace tavrin {

// The constants of one estimator. The defaults are the extractor's pixel orientation; the
// quality rating scales its diagonals and reliabilities differently.
struct DirectionRule {
    std::int32_t diagonalNumerator = 85;     // the 45 and 135 degree sums are scaled by
    std::int32_t diagonalDenominator = 100;  // numerator / denominator (truncating)
    std::int32_t reliabilityScale = 255;     // reliability of "no usable direction"
    std::int32_t flatBelow = 3719;           // largest sum below this: reliability = scale
};

struct PixelDirection {
    int code;         // 0..119, or 127 when the sums tell no direction
    int reliability;  // 0 (one clear direction) .. rule.reliabilityScale (none)
};

inline PixelDirection DirectionFromSums(std::int32_t s0, std::int32_t s45, std::int32_t s90, std::int32_t s135,
                                        const DirectionRule &rule = {}) {
    const std::int32_t d0 = s0, d45 = s45 * rule.diagonalNumerator / rule.diagonalDenominator, d90 = s90,
                       d135 = s135 * rule.diagonalNumerator / rule.diagonalDenominator;
    const std::int32_t m = std::max(std::max(d0, d45), std::max(d90, d135));
    struct Candidate {
        int code;
        std::int32_t p, q, r, l;
    };
    const Candidate candidates[4] = {
        {45, d45, d90, d135, d0},
        {75, d90, d135, d0, d45},
        {105, d135, d0, d45, d90},
        {15, d0, d45, d90, d135},
    };
    const Candidate *best = &candidates[0];
    for (int i = 1; i < 4; ++i)
        if (candidates[i].p + candidates[i].q < best->p + best->q) best = &candidates[i];
    const std::int32_t p = best->p, q = best->q, r = best->r, l = best->l;

    const std::int32_t n = p + q + r + l - 4 * m;
    if (n == 0) return {kNoDirection, rule.reliabilityScale};
    // |offset| <= 15 follows from p + q being the smallest pair sum.
    const int offset = 15 * (3 * (r - l) - p + q) / n;
    int code = best->code + offset;
    if (code == 120) code = 0;

    // A flat window has no usable direction whatever the sums say.
    if (m < rule.flatBelow) return {code, rule.reliabilityScale};
    const std::int32_t lo = q >= p ? p : q;
    const std::int32_t hi = q >= p ? r : l;
    const std::int32_t t = (hi - lo) * (15 - std::abs(offset)) / 30;
    const std::int32_t value = t > lo ? 0 : lo - t;
    const int reliability = hi + t == 0 ? rule.reliabilityScale : static_cast<int>(rule.reliabilityScale * value / (hi + t));
    return {code, reliability};
}


}  // namespace tavrin
