// Grey images as the libfprint driver module handles them: 8 bits per pixel, rows top to bottom
// with no gap. The module links nothing of the library, so it has its own small view type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fprintdrv {

// A read-only view of width x height bytes.
struct GreyView {
    const std::uint8_t *pixels = nullptr;
    int width = 0;
    int height = 0;
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height
    GreyView view() const { return GreyView{pixels.data(), width, height}; }
};

// The resolution every image has when it leaves the module.
constexpr int kTargetDpi = 500;

// Resolutions outside this range are not believed: such an image is taken as 500 dpi.
constexpr int kMinDpi = 100;
constexpr int kMaxDpi = 2000;

// The resolution, in whole dots per inch, of a sensor that reports `ppmm` pixels per
// millimetre. libfprint answers 0 when it does not know; 0, negative, non-finite and
// implausible answers count as 500 dpi.
int DpiFromPpmm(double ppmm);

// Width or height after resampling `size` pixels taken at `dpi` to 500 dpi, rounded to the
// nearest pixel (at least 1 for a non-empty side).
int ResampledSize(int size, int dpi);

// Bilinear resampling of an image taken at `dpi` to 500 dpi. Integer arithmetic only: output
// pixel x samples the source at ((2x + 1) * dpi - 500) / 1000, clamped to the image, with
// weights in thousandths and the result rounded half up. At 500 dpi the image comes back
// unchanged. An empty view gives an empty image.
GreyImage ResampleTo500(const GreyView &source, int dpi);

// The image centred in a width x height frame: a smaller image is surrounded by white (255),
// a larger one loses equal margins (the odd pixel on the right or bottom).
std::vector<std::uint8_t> FitToFrame(const GreyView &image, int width, int height);

}  // namespace fprintdrv
