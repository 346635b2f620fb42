// Small typed views over the maps the image stages work on: a pointer with a width and a
// height, rows stored top to bottom with no gap. Views never own their pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

template <class T>
struct MapView {
    T *data = nullptr;
    int width = 0;
    int height = 0;

    constexpr MapView() = default;
    constexpr MapView(T *d, int w, int h) : data(d), width(w), height(h) {}
    // A mutable view converts to a read-only one.
    template <class U>
    constexpr MapView(const MapView<U> &other) : data(other.data), width(other.width), height(other.height) {}

    constexpr std::size_t size() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    constexpr bool empty() const { return data == nullptr || width <= 0 || height <= 0; }
    constexpr bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    constexpr T *row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * width; }
    constexpr T &at(int x, int y) const { return data[static_cast<std::ptrdiff_t>(y) * width + x]; }
    constexpr T &operator[](std::size_t i) const { return data[i]; }
};

using ByteMap = MapView<std::uint8_t>;
using ConstByteMap = MapView<const std::uint8_t>;
using Int32Map = MapView<std::int32_t>;
using ConstInt32Map = MapView<const std::int32_t>;

}  // namespace tavrin
