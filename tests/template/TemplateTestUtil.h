// Building FeatureTemplate bytes in tests.
#pragma once

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

#include "template/FeatureTemplate.h"

namespace tavrin::test {

// A template in the layout of the given capacity code holding the minutiae in the order
// given; halfWidth/halfHeight as an extraction of a 2*half image would write them.
inline std::vector<std::uint8_t> MakeTemplate(const std::vector<Minutia> &minutiae, int capacityCode = kCapacity400,
                                              int halfWidth = 150, int halfHeight = 150, std::size_t size = 0) {
    const std::size_t need = kHeaderSize + kMinutiaBytes * minutiae.size() + kCCVectorBytes;
    std::vector<std::uint8_t> t(size ? size : (need > 600 ? need : 600), 0);
    t[kOffCount] = static_cast<std::uint8_t>(minutiae.size());
    WriteU16LE(&t[kOffHalfWidth], static_cast<std::uint16_t>(halfWidth));
    WriteU16LE(&t[kOffHalfHeight], static_cast<std::uint16_t>(halfHeight));
    t[kOffCapacity] = static_cast<std::uint8_t>(capacityCode);
    for (std::size_t i = 0; i < minutiae.size(); ++i)
        EncodeMinutia(minutiae[i], &t[MinutiaOffset(static_cast<int>(i), capacityCode)]);
    return t;
}

// n random minutiae within +-range of the centre, sorted by x descending as the encoder does.
inline std::vector<Minutia> RandomMinutiae(std::mt19937 &rng, int n, int range = 140) {
    std::uniform_int_distribution<int> pos(-range, range), dir(0, 127), type(0, 1);
    std::vector<Minutia> m(static_cast<std::size_t>(n));
    for (Minutia &x : m) x = Minutia{pos(rng), pos(rng), dir(rng), type(rng)};
    std::sort(m.begin(), m.end(), [](const Minutia &a, const Minutia &b) { return a.x > b.x; });
    return m;
}

}  // namespace tavrin::test
