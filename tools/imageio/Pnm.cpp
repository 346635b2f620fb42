#include "imageio/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace tavrin::io {

namespace {

// Largest side accepted from a file: larger images are refused before anything is allocated.
constexpr long kMaxSide = 20000;

struct Cursor {
    const std::vector<std::uint8_t> &bytes;
    std::size_t pos = 0;

    void SkipSpaceAndComments() {
        while (pos < bytes.size()) {
            const std::uint8_t c = bytes[pos];
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
                ++pos;
            } else {
                break;
            }
        }
    }

    bool ReadNumber(long &value) {
        SkipSpaceAndComments();
        if (pos >= bytes.size() || bytes[pos] < '0' || bytes[pos] > '9') return false;
        value = 0;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
            value = value * 10 + (bytes[pos] - '0');
            if (value > std::numeric_limits<int>::max()) return false;
            ++pos;
        }
        return true;
    }
};

}  // namespace

bool ReadFileBytes(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open file: " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = path + ": cannot read file";
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        error = path + ": cannot read file";
        return false;
    }
    return true;
}

bool WriteFileBytes(const std::string &path, const std::uint8_t *data, std::size_t size, std::string &error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size))) {
        error = path + ": cannot write file";
        return false;
    }
    return true;
}

bool ReadPnm(const std::string &path, GreyImage &image, std::string &error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '2' && bytes[1] != '6')) {
        error = path + ": not a PGM (P2/P5) or PPM (P6) file";
        return false;
    }
    const char kind = static_cast<char>(bytes[1]);
    Cursor cur{bytes, 2};
    long width = 0, height = 0, maxval = 0;
    if (!cur.ReadNumber(width) || !cur.ReadNumber(height) || !cur.ReadNumber(maxval)) {
        error = path + ": malformed header";
        return false;
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || maxval <= 0 || maxval > 65535) {
        error = path + ": unsupported size or maximum value";
        return false;
    }
    const int channels = kind == '6' ? 3 : 1;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(count, 0);
    auto scale = [maxval](long v) -> std::uint8_t {
        if (v > maxval) v = maxval;
        return static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    };
    if (kind == '2') {
        for (std::size_t i = 0; i < count; ++i) {
            long v = 0;
            if (!cur.ReadNumber(v)) {
                error = path + ": truncated pixel data";
                return false;
            }
            image.pixels[i] = scale(v);
        }
        return true;
    }
    ++cur.pos;  // the single white space after the maximum value
    const std::size_t bytesPerSample = maxval > 255 ? 2 : 1;
    const std::size_t need = count * channels * bytesPerSample;
    if (cur.pos > bytes.size() || bytes.size() - cur.pos < need) {
        error = path + ": truncated pixel data";
        return false;
    }
    const std::uint8_t *p = bytes.data() + cur.pos;
    for (std::size_t i = 0; i < count; ++i) {
        long sample[3] = {0, 0, 0};
        for (int c = 0; c < channels; ++c) {
            sample[c] = bytesPerSample == 2 ? (p[0] << 8) | p[1] : p[0];
            p += bytesPerSample;
        }
        if (channels == 1) {
            image.pixels[i] = scale(sample[0]);
        } else {
            // Luma with integer weights 299/587/114.
            const long grey = (sample[0] * 299 + sample[1] * 587 + sample[2] * 114 + 500) / 1000;
            image.pixels[i] = scale(grey);
        }
    }
    return true;
}

bool WritePgm(const std::string &path, const std::uint8_t *pixels, int width, int height, std::string &error) {
    std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), pixels, pixels + static_cast<std::size_t>(width) * height);
    return WriteFileBytes(path, out.data(), out.size(), error);
}

bool WritePpm(const std::string &path, const RgbImage &image, std::string &error) {
    std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return WriteFileBytes(path, out.data(), out.size(), error);
}

}  // namespace tavrin::io
