#include "extract/OrientationTables.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace tavrin {
namespace {

// The two scales were generated with different approximations of pi; the entries depend on
// them (for example -9999 rather than -10000 at code 60 of the doubled-angle cosine).
constexpr double kPiCoarse = 3.1415926;
constexpr double kPiFine = 3.141592653589;

struct Tables {
    std::array<std::int16_t, 120> cos10000{}, sin10000{};
    std::array<std::int16_t, 240> cos8192{}, sin8192{};
    std::array<std::uint8_t, kArctanSide * kArctanSide> arctan{};

    Tables() {
        for (int c = 0; c < 120; ++c) {
            const double a = c * 3.0 * kPiCoarse / 180.0;
            cos10000[c] = static_cast<std::int16_t>(std::trunc(10000.0 * std::cos(a)));
            sin10000[c] = static_cast<std::int16_t>(std::trunc(10000.0 * std::sin(a)));
        }
        for (int k = 0; k < 240; ++k) {
            const double a = k * 1.5 * kPiFine / 180.0;
            cos8192[k] = static_cast<std::int16_t>(std::trunc(8192.0 * std::cos(a)));
            sin8192[k] = static_cast<std::int16_t>(std::trunc(8192.0 * std::sin(a)));
        }
        // atan2(row, column) in 1.5 degree steps, truncated. Below 128 the only angles that
        // fall exactly on a step are 0, 45 and 90 degrees; the small allowance keeps the
        // diagonal at 30 where the double result lands a hair below it.
        const double stepsPerRadian = 120.0 / std::acos(-1.0);
        for (int row = 0; row < kArctanSide; ++row) {
            for (int column = 0; column < kArctanSide; ++column) {
                const double steps = std::atan2(static_cast<double>(row), static_cast<double>(column)) * stepsPerRadian;
                arctan[row * kArctanSide + column] = static_cast<std::uint8_t>(std::floor(steps + 1e-9));
            }
        }
    }
};

const Tables &GetTables() {
    static const Tables tables;
    return tables;
}

}  // namespace

const std::int16_t *DoubledCos10000() { return GetTables().cos10000.data(); }
const std::int16_t *DoubledSin10000() { return GetTables().sin10000.data(); }
const std::int16_t *Cos8192() { return GetTables().cos8192.data(); }
const std::int16_t *Sin8192() { return GetTables().sin8192.data(); }
const std::uint8_t *ArctanTable() { return GetTables().arctan.data(); }

int AverageDirectionCode(std::int32_t sc, std::int32_t ss, VectorReduction reduction) {
    std::int32_t ac = std::abs(sc);
    std::int32_t as = std::abs(ss);
    if (reduction == VectorReduction::kDivide) {
        if (ac >= kArctanSide || as >= kArctanSide) {
            const std::int32_t kc = ac / kArctanSide + 1;
            const std::int32_t ks = as / kArctanSide + 1;
            const std::int32_t k = ks > kc ? ks : kc;
            ac /= k;
            as /= k;
        }
    } else {
        // The signed sums are shifted, rounding towards minus infinity (-129 becomes -65,
        // not -64), until both magnitudes are below the table side; the signs stay as given.
        std::int32_t c = sc, s = ss;
        while (std::abs(c) >= kArctanSide || std::abs(s) >= kArctanSide) {
            c >>= 1;
            s >>= 1;
        }
        ac = std::abs(c);
        as = std::abs(s);
    }
    int a = GetTables().arctan[as * kArctanSide + ac];  // doubled angle in 1.5 degree steps
    if (sc < 0) a = 120 - a;
    if (ss < 0) a = 240 - a;
    const int code = a / 2;
    return code == 120 ? 0 : code;
}

}  // namespace tavrin
