#include "extract/BuildForegroundMask.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "extract/BoxMean.h"
#include "extract/MajorityFill.h"

namespace tavrin {
namespace {

struct Limits {
    int gradient;
    int brightness;
};

// Thresholds follow the overall brightness of the fingerprint area.
Limits LimitsForLevel(std::int64_t level) {
    if (level >= 200) return {3, 230};
    if (level >= 150) return {5, 180};
    if (level >= 100) return {10, 140};
    return {20, 120};
}

}  // namespace

void BuildForegroundMask(ConstByteMap image, ByteMap mask, ByteMap localMean) {
    if (image.empty() || mask.width != image.width || mask.height != image.height) return;
    const int w = image.width;
    const int h = image.height;

    // Largest central difference across x or y; 0 on the outermost rows and columns.
    std::vector<std::uint8_t> gradient(image.size(), 0);
    for (int y = 1; y < h - 1; ++y) {
        const std::uint8_t *up = image.row(y - 1);
        const std::uint8_t *p = image.row(y);
        const std::uint8_t *down = image.row(y + 1);
        std::uint8_t *g = gradient.data() + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 1; x < w - 1; ++x) {
            const int vertical = std::abs(down[x] - up[x]);
            const int horizontal = std::abs(p[x + 1] - p[x - 1]);
            g[x] = static_cast<std::uint8_t>(vertical > horizontal ? vertical : horizontal);
        }
    }
    ByteMap gradientMean(gradient.data(), w, h);
    BoxMean(gradientMean, 5);
    const bool keepMean = localMean.width == w && localMean.height == h && localMean.data != image.data;
    std::vector<std::uint8_t> own(keepMean ? 0 : image.size());
    std::uint8_t *brightness = keepMean ? localMean.data : own.data();
    BoxMean(image, ByteMap(brightness, w, h), 5);

    // Level of the fingerprint: mean grey of the textured or dark pixels.
    std::int64_t sum = 0, count = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (gradient[i] >= 5 || brightness[i] <= 150) {
            sum += image[i];
            ++count;
        }
    }
    const Limits limits = LimitsForLevel(sum / (count + 1));

    for (std::size_t i = 0; i < image.size(); ++i) {
        const int gm = gradient[i];
        const bool background = gm < 3 || (gm <= limits.gradient && brightness[i] > limits.brightness);
        mask[i] = background ? 1 : 0;
    }
    MajorityFill(mask, 12);
}

}  // namespace tavrin
