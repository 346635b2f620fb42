// Reading and writing image files for the tavrin command and the tests. Every image is
// turned into 8-bit grey, one byte per pixel, rows top to bottom.
#pragma once

#include <cstdint>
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

// Reads an image file as 8-bit grey. Returns false and a readable message on failure.
bool ReadImage(const std::string &path, GreyImage &image, std::string &error);

// Reads binary (P5) or plain (P2) PGM, 8 or 16 bits; binary PPM (P6) is turned into grey.
bool ReadPnm(const std::string &path, GreyImage &image, std::string &error);

bool WritePgm(const std::string &path, const std::uint8_t *pixels, int width, int height, std::string &error);
bool WritePpm(const std::string &path, const RgbImage &image, std::string &error);

// Whole file into memory; false when it cannot be read.
bool ReadFileBytes(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error);
bool WriteFileBytes(const std::string &path, const std::uint8_t *data, std::size_t size, std::string &error);

}  // namespace tavrin::io
