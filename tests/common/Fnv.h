// 64-bit FNV-1a checksums of what a test pins: bytes, little-endian words, texts and maps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/ByteMap.h"

namespace tavrin::test {

struct Fnv {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    void Byte(std::uint8_t b) {
        hash ^= b;
        hash *= 0x100000001B3ull;
    }
    void Word(std::int64_t v) {
        for (int i = 0; i < 8; ++i) Byte(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    }
    void Bytes(const std::uint8_t *p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) Byte(p[i]);
    }
    void Text(const char *s) {
        for (; *s; ++s) Byte(static_cast<std::uint8_t>(*s));
    }
    // Width, height, then the pixels row by row.
    void Map(ConstByteMap m) {
        Word(m.width);
        Word(m.height);
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) Byte(m.row(y)[x]);
    }
};

}  // namespace tavrin::test
