// Exact unsigned division by a divisor fixed for many pixels, as a multiply and a shift:
// q = (n * ceil(2^32 / d)) >> 32. The reciprocal's rounding error stays below 1/d as long as
// n * d < 2^32, so the quotient then equals the truncated one.
#pragma once

#include <cstdint>

namespace tavrin {

class ExactDivider {
public:
    // True when every numerator up to maxNumerator divides exactly by divisor.
    static constexpr bool Exact(std::uint64_t maxNumerator, std::uint64_t divisor) {
        return divisor >= 1 && (maxNumerator + 1) * divisor <= (std::uint64_t{1} << 32);
    }

    explicit ExactDivider(std::uint32_t divisor)
        : multiplier_(divisor <= 1 ? 0 : static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + divisor - 1) / divisor)),
          identity_(divisor <= 1) {}
    std::uint32_t operator()(std::uint32_t numerator) const {
        if (identity_) return numerator;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(numerator) * multiplier_) >> 32);
    }
    std::uint32_t multiplier() const { return multiplier_; }

private:
    std::uint32_t multiplier_;
    bool identity_;
};

}  // namespace tavrin
