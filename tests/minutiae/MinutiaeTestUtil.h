// Small skeleton and ridge-map canvases for the minutiae stage tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin::test {

struct Canvas {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    Canvas(int w, int h, std::uint8_t fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    ByteMap map() { return {pixels.data(), width, height}; }
    ConstByteMap cmap() const { return {pixels.data(), width, height}; }
    std::uint8_t &at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t &at(SkeletonPoint p) { return at(p.x, p.y); }

    void Fill(int x0, int y0, int x1, int y1, std::uint8_t v) {  // inclusive rectangle
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) at(x, y) = v;
    }
    // Places art with its top-left corner at (x0, y0): '.' leaves the pixel, '#' sets 1, a digit
    // sets that value.
    void Draw(int x0, int y0, const std::vector<std::string> &art) {
        for (std::size_t r = 0; r < art.size(); ++r)
            for (std::size_t c = 0; c < art[r].size(); ++c) {
                const char ch = art[r][c];
                if (ch == '.') continue;
                at(x0 + static_cast<int>(c), y0 + static_cast<int>(r)) = ch == '#' ? 1 : static_cast<std::uint8_t>(ch - '0');
            }
    }
    // A straight run of `length` pixels from (x, y) in steps (dx, dy), all set to v.
    void Line(int x, int y, int dx, int dy, int length, std::uint8_t v = 1) {
        for (int i = 0; i < length; ++i) at(x + i * dx, y + i * dy) = v;
    }
    int Count(std::uint8_t v) const {
        int n = 0;
        for (std::uint8_t p : pixels) n += p == v;
        return n;
    }
    std::vector<SkeletonPoint> Find(std::uint8_t v) const {
        std::vector<SkeletonPoint> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (at(x, y) == v) out.push_back({x, y});
        return out;
    }
};

}  // namespace tavrin::test
