// Helpers shared by the fuzz targets: a cursor over the input, heap buffers of exactly the
// size a caller would pass (so that AddressSanitizer catches a read or write one byte past
// them), and the byte length a FeatureTemplate's header implies.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz {

// Stops the run with a message; libFuzzer records the input as a crash.
[[noreturn]] inline void Fail(const char *what, long long a = 0, long long b = 0) {
    std::fprintf(stderr, "fuzz check failed: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}
#define FUZZ_CHECK(cond, ...) \
    do {                      \
        if (!(cond)) ::fuzz::Fail(#cond, ##__VA_ARGS__); \
    } while (0)

// Reads the input front to back; past the end every read yields zeros.
class Cursor {
public:
    Cursor(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Left() const { return size_ - pos_; }
    const std::uint8_t *Here() const { return data_ + pos_; }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t U16() {
        const std::uint16_t lo = Byte();
        return static_cast<std::uint16_t>(lo | (Byte() << 8));
    }
    // Copies n bytes into out, zero-filled where the input ends.
    void Copy(std::uint8_t *out, std::size_t n) {
        const std::size_t take = std::min(n, Left());
        if (take) std::memcpy(out, data_ + pos_, take);
        if (n > take) std::memset(out + take, 0, n - take);
        pos_ += take;
    }
    void Skip(std::size_t n) { pos_ += std::min(n, Left()); }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A heap block of exactly `size` bytes (at least one allocated byte, so that a zero-sized
// block still has an address; reads of it are still reads past `size`).
struct Buffer {
    explicit Buffer(std::size_t n) : size(n), bytes(new std::uint8_t[n ? n : 1]) {
        std::memset(bytes.get(), 0, n ? n : 1);
    }
    Buffer(const std::uint8_t *src, std::size_t n) : Buffer(n) {
        if (n) std::memcpy(bytes.get(), src, n);
    }
    std::uint8_t *data() const { return bytes.get(); }
    std::size_t size;
    std::unique_ptr<std::uint8_t[]> bytes;
};

// FeatureTemplate header fields the targets look at.
constexpr int kCountAt = 13;
constexpr int kCapacityAt = 19;
constexpr int kFlagsAt = 20;
constexpr std::uint8_t kVectorFlag = 0x04;
constexpr std::uint8_t kLegacyFlag = 0x10;
constexpr std::uint8_t kCompactCapacity = 62;

// What a template's count and flags say its length is: 32 + 4n, plus 48 with the CC vector,
// plus 2 + 3k for the legacy block (k big-endian after the minutiae); a compact template
// (capacity code 62) lives in 256 bytes. `bytes` holds at least `available` bytes.
inline std::size_t ImpliedTemplateBytes(const std::uint8_t *bytes, std::size_t available) {
    if (available < 32) return 32;
    const std::size_t n = bytes[kCountAt];
    const std::uint8_t flags = bytes[kFlagsAt];
    std::size_t length = 32 + 4 * n;
    if (flags & kLegacyFlag) {
        const std::size_t at = length;
        const std::size_t k = at + 2 <= available ? (std::size_t(bytes[at]) << 8 | bytes[at + 1]) : 0;
        length += 2 + 3 * k;
    }
    if (flags & kVectorFlag) length += 48;
    if (bytes[kCapacityAt] == kCompactCapacity && n <= 62) length = std::min<std::size_t>(length, 256);
    return length;
}

// Takes one template from the input: its 32-byte header, then as many bytes as the header
// implies (zeros where the input ends), into a buffer of exactly that length.
inline Buffer TakeTemplate(Cursor &in) {
    std::uint8_t head[32];
    const std::uint8_t *start = in.Here();
    const std::size_t available = in.Left();
    in.Copy(head, sizeof head);
    // The legacy count sits after the minutiae; read it from the input when it is there.
    std::size_t length;
    if (available >= 32) {
        length = ImpliedTemplateBytes(start, available);
    } else {
        length = ImpliedTemplateBytes(head, sizeof head);
    }
    Buffer t(length);
    std::memcpy(t.data(), head, std::min<std::size_t>(32, length));
    if (length > 32) in.Copy(t.data() + 32, length - 32);
    return t;
}

// Decoded minutia in the FeatureTemplate's 4-byte form.
struct Point {
    int x, y, direction, type;
    bool operator<(const Point &o) const {
        if (x != o.x) return x < o.x;
        if (y != o.y) return y < o.y;
        if (direction != o.direction) return direction < o.direction;
        return type < o.type;
    }
    bool operator==(const Point &o) const {
        return x == o.x && y == o.y && direction == o.direction && type == o.type;
    }
};

inline Point DecodePoint(const std::uint8_t *m) {
    Point p;
    p.direction = m[0] >> 1;
    p.type = m[0] & 1;
    p.x = m[1] + ((m[3] & 0x20) ? 256 : 0);
    p.y = m[2] + ((m[3] & 0x10) ? 256 : 0);
    if (m[3] & 0x80) p.x = -p.x;
    if (m[3] & 0x40) p.y = -p.y;
    return p;
}

}  // namespace fuzz
