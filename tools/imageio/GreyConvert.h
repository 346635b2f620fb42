// The conversions every reader shares, so that one picture gives the same grey values in
// every file format.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::io {

// A sample of maximum value max (1..65535) scaled to 0..255, rounded; larger samples clip.
inline std::uint8_t ScaleTo8(std::uint32_t v, std::uint32_t max) {
    if (v > max) v = max;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// Luma with integer weights 299/587/114, rounded, at the samples' own precision.
inline std::uint32_t Luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

// Refuses sizes outside 1..kMaxImageSide or above kMaxImagePixels; error says why.
bool CheckImageSize(long long width, long long height, std::string &error);

}  // namespace tavrin::io
