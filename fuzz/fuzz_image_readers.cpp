// The image readers of the tavrin command (PNM, PNG, TIFF, BMP, chosen by the first bytes) on
// arbitrary files held in an exactly-sized heap block: an image read has the size its
// header gave, within the limits, and every pixel; a refusal says why.
#include <span>
#include <string>

#include "FuzzCommon.h"
#include "imageio/ImageFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const fuzz::Buffer file(data, size);
    tavrin::io::GreyImage image;
    std::string error;
    const bool ok = tavrin::io::DecodeImage(std::span<const std::uint8_t>(file.data(), file.size), image, error);
    if (!ok) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(image.width >= 1 && image.height >= 1 && image.width <= tavrin::io::kMaxImageSide &&
                   image.height <= tavrin::io::kMaxImageSide,
               image.width, image.height);
    FUZZ_CHECK(static_cast<long long>(image.width) * image.height <= tavrin::io::kMaxImagePixels);
    FUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height,
               static_cast<long long>(image.pixels.size()));
    return 0;
}
