/*
 * Loads a file, picks a decoder by its leading bytes and holds the size check the decoders share.
 * ReadImage adds the path to decoding errors, so DecodeImage also serves data that has no file
 * name.
 */
#include <cstring>

#include "imageio/GreyConvert.h"
#include "imageio/ImageFile.h"

namespace tavrin::io {

bool CheckImageSize(long long width, long long height, std::string &error) {
    if (width <= 0 || height <= 0) {
        error = "image has no pixels (width " + std::to_string(width) + ", height " + std::to_string(height) + ")";
        return false;
    }
    // The sides are tested first, which keeps the product small. 8000 x 6000 passes with
    // 48,000,000 pixels; 8000 x 7000 does not.
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels) {
        error = "image too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
        return false;
    }
    return true;
}

bool DecodeImage(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error) {
    // Compares by explicit length because the TIFF marks contain zero bytes.
    auto starts = [&](const char *magic, std::size_t n) {
        return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
    };
    // P1, P4 and P7 go along too, so that DecodePnm's message names the accepted kinds.
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') return DecodePnm(bytes, image, error);
    if (starts("\x89PNG\r\n\x1a\n", 8)) return DecodePng(bytes, image, error);
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        return DecodeTiff(bytes, image, error);
    if (starts("BM", 2)) return DecodeBmp(bytes, image, error);
    error = bytes.empty() ? "empty file" : "unsupported image format (not PGM/PPM, PNG, TIFF or BMP)";
    return false;
}

bool ReadImage(const std::string &path, GreyImage &image, std::string &error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    if (!DecodeImage(bytes, image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace tavrin::io
