// Reading and writing image files for the tavrin command and the tests. Every image read is
// turned into 8-bit grey, one byte per pixel, rows top to bottom: 16-bit samples are scaled
// to 0..255 with rounding, colour becomes luma (0.299 R + 0.587 G + 0.114 B, rounded) at the
// samples' own precision, palettes are looked up, alpha is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrin::io {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3
};

// Samples as a file stores them, for writing: 1 (grey) or 3 (red, green, blue) channels of
// 8 or 16 bits, interleaved, rows top to bottom.
struct SampleImage {
    int width = 0;
    int height = 0;
    int channels = 1;
    int bits = 8;
    std::vector<std::uint16_t> samples;  // width * height * channels
};

// Images larger than this are refused from their header, before anything is allocated.
constexpr int kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 50'000'000;

// Reads an image file as 8-bit grey, choosing the reader by the file's first bytes (not its
// name): PGM/PPM (P2, P3, P5, P6), PNG, TIFF, BMP. Returns false and a message beginning with
// the path on failure.
bool ReadImage(const std::string &path, GreyImage &image, std::string &error);

// The same for a whole file in memory; messages do not name a file.
bool DecodeImage(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error);

// Single formats, from memory. PNM: binary and plain grey (P5, P2) and colour (P6, P3) with
// any maximum value up to 65535. PNG: every colour type and depth. TIFF: grey, RGB and
// palette, 1 to 16 bits, any compression and layout libtiff reads. BMP: uncompressed 1, 4
// and 8-bit palette, 16, 24 and 32-bit (with or without bit-field masks), either row order.
bool DecodePnm(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error);
bool DecodePng(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error);
bool DecodeTiff(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error);
bool DecodeBmp(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error);

// Reads a PNM file (messages begin with the path).
bool ReadPnm(const std::string &path, GreyImage &image, std::string &error);

bool WritePgm(const std::string &path, const std::uint8_t *pixels, int width, int height, std::string &error);
bool WritePpm(const std::string &path, const RgbImage &image, std::string &error);
// PNG and TIFF (uncompressed) of 8 or 16-bit grey or RGB samples.
bool WritePng(const std::string &path, const SampleImage &image, std::string &error);
bool WriteTiff(const std::string &path, const SampleImage &image, std::string &error);

// Whole file into memory; false when it cannot be read.
bool ReadFileBytes(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error);
bool WriteFileBytes(const std::string &path, const std::uint8_t *data, std::size_t size, std::string &error);

}  // namespace tavrin::io
