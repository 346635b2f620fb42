/*
 * Runs the distance transform on the inverted mask and on the mask itself, subtracts the second
 * result from the first, and stretches the differences linearly to bytes using their range.
 */
#include "segment/SignedDistanceMap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "segment/DistanceTransform.h"

namespace tavrin {

void SignedDistanceMap(ConstByteMap mask, ByteMap out) {
    const int w = mask.width, h = mask.height;
    const std::size_t n = mask.size();
    std::vector<std::uint8_t> inverted(n), outside(n), inside(n);
    for (std::size_t i = 0; i < n; ++i) inverted[i] = static_cast<std::uint8_t>(255 - mask.data[i]);
    DistanceTransform(ConstByteMap(inverted.data(), w, h), ByteMap(outside.data(), w, h));
    DistanceTransform(mask, ByteMap(inside.data(), w, h));

    std::vector<std::int32_t> signedDistance(n);
    // Starting dmax at 0 keeps zero within the range even if every difference is negative: for -30
    // .. -5 the scale is 8.5 and the brightest pixel gets 212.
    std::int32_t dmax = 0, dmin = 1000000;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t d = static_cast<std::int32_t>(outside[i]) - static_cast<std::int32_t>(inside[i]);
        signedDistance[i] = d;
        dmax = std::max(dmax, d);
        dmin = std::min(dmin, d);
    }
    // dmax >= 0 and dmin <= every d; equal only when every d is 0, and then the map is 0.
    const float scale = dmax > dmin ? static_cast<float>(255.0 / (dmax - dmin)) : 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // For differences from -20 to 31 the scale is 5, so -20 becomes 0, 0 becomes 100 and 31
        // becomes 255.
        const float scaled = static_cast<float>(signedDistance[i] - dmin) * scale;
        out.data[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(scaled) & 0xFF);
    }
}

}  // namespace tavrin
