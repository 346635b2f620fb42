#include "segment/FingerMask.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/BoxMean.h"

namespace tavrin {

namespace {

// Median of the interior pixels' 3 x 3 neighbourhoods, computed from the unfiltered values.
void MedianInPlace(ByteMap image) {
    const int w = image.width, h = image.height;
    if (w < 3 || h < 3) return;
    const std::vector<std::uint8_t> original(image.data, image.data + image.size());
    const ConstByteMap src(original.data(), w, h);
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            std::uint8_t window[9];
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) window[n++] = src.at(x + dx, y + dy);
            std::nth_element(window, window + 4, window + 9);
            image.at(x, y) = window[4];
        }
    }
}

// Larger of the central differences across and down; 0 on the outer rows and columns.
void Gradient(ConstByteMap image, ByteMap gradient) {
    const int w = image.width, h = image.height;
    std::fill(gradient.data, gradient.data + gradient.size(), std::uint8_t{0});
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int across = std::abs(image.at(x + 1, y) - image.at(x - 1, y));
            const int down = std::abs(image.at(x, y + 1) - image.at(x, y - 1));
            gradient.at(x, y) = static_cast<std::uint8_t>(std::max(across, down));
        }
    }
}

}  // namespace

MaskThresholds MaskThresholdsForLevel(int level) {
    if (level >= 200) return {5, 230};
    if (level >= 150) return {7, 180};
    if (level >= 100) return {10, 140};
    return {20, 120};
}

void BuildFingerMask(ByteMap reduced, ByteMap mask) {
    const int w = reduced.width, h = reduced.height;
    const std::size_t n = reduced.size();
    MedianInPlace(reduced);

    std::vector<std::uint8_t> gradient(n), meanGradient(n), meanGrey(n);
    Gradient(reduced, ByteMap(gradient.data(), w, h));
    BoxMean(ConstByteMap(gradient.data(), w, h), ByteMap(meanGradient.data(), w, h), 5);
    BoxMean(reduced, ByteMap(meanGrey.data(), w, h), 1);

    // Grey level of the pixels that look like finger: textured or dark.
    std::int64_t sum = 0, count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (meanGradient[i] >= 5 || meanGrey[i] < 151) {
            sum += reduced.data[i];
            ++count;
        }
    }
    const MaskThresholds t = MaskThresholdsForLevel(static_cast<int>(sum / (count + 1)));

    for (std::size_t i = 0; i < n; ++i)
        mask.data[i] = (meanGradient[i] <= t.gradient && meanGrey[i] > t.grey) ? 0 : 255;
}

}  // namespace tavrin
