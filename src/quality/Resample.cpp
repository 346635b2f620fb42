#include "quality/Resample.h"

#include <algorithm>
#include <vector>

namespace tavrin {

void Resample(ConstByteMap source, ByteMap target) {
    if (target.empty()) return;
    std::fill_n(target.data, target.size(), std::uint8_t{0});
    if (source.empty()) return;
    const double fx = static_cast<double>(target.width) / source.width;
    const double fy = static_cast<double>(target.height) / source.height;
    std::vector<int> column(static_cast<std::size_t>(source.width));
    for (int x = 0; x < source.width; ++x) column[x] = std::min(static_cast<int>(x * fx), target.width - 1);
    for (int y = 0; y < source.height; ++y) {
        const std::uint8_t *s = source.row(y);
        std::uint8_t *t = target.row(std::min(static_cast<int>(y * fy), target.height - 1));
        for (int x = 0; x < source.width; ++x) t[column[x]] = s[x];
    }
}

}  // namespace tavrin
