/*
 * Brings sensor images to one resolution and one frame size, without keeping state between calls.
 * The sensor's pixel density is first turned into a whole dpi value, which sets both the output
 * size and the source position of each output pixel. Each output pixel then blends its four source
 * neighbours in integer arithmetic. Fitting to a frame is a separate step that copies rows
 * unscaled, so the image should already have its final resolution by then.
 */
#include "GreyFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace fprintdrv {

namespace {

constexpr std::int64_t kUnit = 1000;  // source positions and weights in thousandths of a pixel

// Source position of output coordinate i, in thousandths, clamped to [0, (size - 1) * 1000].
std::int64_t SourcePosition(int i, int dpi, int size) {
    // This lines up pixel centres, not corners. At 1000 dpi, output 0 gives 1000 - 500 = 500,
    // halfway between source pixels 0 and 1; at 250 dpi it gives -250, which the clamp raises to
    // 0.
    const std::int64_t pos = (2 * std::int64_t{i} + 1) * dpi - kTargetDpi;
    return std::clamp<std::int64_t>(pos, 0, (std::int64_t{size} - 1) * kUnit);
}

}  // namespace

int DpiFromPpmm(double ppmm) {
    // The only floating point of the module: libfprint states resolutions as a double.
    if (!std::isfinite(ppmm) || ppmm <= 0.0) return kTargetDpi;
    const double dpi = std::round(ppmm * 25.4);
    // The range is tested while the value is still a double, because converting one too large for
    // int is undefined.
    if (dpi < kMinDpi || dpi > kMaxDpi) return kTargetDpi;
    return static_cast<int>(dpi);
}

int ResampledSize(int size, int dpi) {
    if (size <= 0) return 0;
    // Adding dpi / 2 rounds to nearest, so dpi must be positive: 3 pixels at 1000 dpi give (1500 +
    // 500) / 1000 = 2.
    const std::int64_t n = (std::int64_t{size} * kTargetDpi + dpi / 2) / dpi;
    return static_cast<int>(std::max<std::int64_t>(n, 1));
}

GreyImage ResampleTo500(const GreyView &source, int dpi) {
    GreyImage out;
    if (!source.pixels || source.width <= 0 || source.height <= 0) return out;
    // Must come before the sizes are computed, since they divide by dpi.
    if (dpi < kMinDpi || dpi > kMaxDpi) dpi = kTargetDpi;
    out.width = ResampledSize(source.width, dpi);
    out.height = ResampledSize(source.height, dpi);
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    if (dpi == kTargetDpi) {
        std::memcpy(out.pixels.data(), source.pixels, out.pixels.size());
        return out;
    }
    // Column positions are the same for every row: worked out once.
    std::vector<int> x0(out.width), x1(out.width), fx(out.width);
    for (int x = 0; x < out.width; ++x) {
        const std::int64_t pos = SourcePosition(x, dpi, source.width);
        x0[x] = static_cast<int>(pos / kUnit);
        fx[x] = static_cast<int>(pos % kUnit);
        // On the last column x0 + 1 would lie outside the row; its weight is 0 there.
        x1[x] = std::min(x0[x] + 1, source.width - 1);
    }
    for (int y = 0; y < out.height; ++y) {
        const std::int64_t pos = SourcePosition(y, dpi, source.height);
        const int y0 = static_cast<int>(pos / kUnit);
        const int y1 = std::min(y0 + 1, source.height - 1);
        const std::int32_t fy = static_cast<std::int32_t>(pos % kUnit);
        std::uint8_t *row = out.pixels.data() + std::size_t(y) * std::size_t(out.width);
        for (int x = 0; x < out.width; ++x) {
            const std::int32_t w = fx[x];
            // Largest sum 255 * 1000 * 1000: fits in 32 bits.
            const std::int32_t top = source.at(x0[x], y0) * (1000 - w) + source.at(x1[x], y0) * w;
            const std::int32_t bottom = source.at(x0[x], y1) * (1000 - w) + source.at(x1[x], y1) * w;
            const std::int32_t v = (top * (1000 - fy) + bottom * fy + 500000) / 1000000;
            row[x] = static_cast<std::uint8_t>(v);
        }
    }
    return out;
}

std::vector<std::uint8_t> FitToFrame(const GreyView &image, int width, int height) {
    std::vector<std::uint8_t> frame(std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)), 255);
    if (!image.pixels || image.width <= 0 || image.height <= 0 || frame.empty()) return frame;
    // Offset of the image in the frame; negative when the image is larger (it is cropped).
    const int ox = (width - image.width) / 2;
    // Division truncates toward zero: 5 rows in a frame of 2 give -1, so rows 1 and 2 are kept.
    const int oy = (height - image.height) / 2;
    const int fromX = std::max(0, -ox), toX = std::min(image.width, width - ox);
    const int fromY = std::max(0, -oy), toY = std::min(image.height, height - oy);
    if (fromX >= toX) return frame;
    for (int y = fromY; y < toY; ++y)
        std::memcpy(frame.data() + std::size_t(y + oy) * std::size_t(width) + std::size_t(fromX + ox),
                    image.pixels + std::size_t(y) * std::size_t(image.width) + std::size_t(fromX),
                    std::size_t(toX - fromX));
    return frame;
}

}  // namespace fprintdrv
