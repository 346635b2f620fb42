/*
 * Turns PNM bytes into 8-bit grey, writes binary PGM and PPM, and supplies the whole-file reading
 * and writing beneath both. Decoding walks the header with a Cursor and checks the size before
 * allocating pixels. Plain files then go on taking numbers from the same Cursor, while binary ones
 * are checked once for length and read through a pointer. The result is handed over only when
 * complete. The writers build header and pixels in one buffer and pass it on in a single call.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

#include "imageio/GreyConvert.h"
#include "imageio/ImageFile.h"

namespace tavrin::io {

namespace {

// Files above this size are refused before they are read.
constexpr std::streamoff kMaxFileBytes = std::streamoff(1) << 30;

// A forward-only position in the file, shared by the header and plain pixel data, so each number
// is sought from where the last one ended.
struct Cursor {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;

    void SkipSpaceAndComments() {
        while (pos < bytes.size()) {
            const std::uint8_t c = bytes[pos];
            // The newline that ends a comment is left for the next turn of the loop, which skips
            // it as white space; several comments in a row are handled the same way.
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
                ++pos;
            } else {
                break;
            }
        }
    }

    // Takes decimal digits and stops at the first other byte, leaving it unread: "12 7" gives 12,
    // then 7. A sign, a letter or the end of the data where a digit is due gives false.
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
    // tellg reports failure as -1, for example on input that cannot seek.
    if (size < 0) {
        error = path + ": cannot read file";
        return false;
    }
    if (size > kMaxFileBytes) {
        error = path + ": file too large";
        return false;
    }
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    // An empty file counts as a success with no bytes; naming it an error is left to the decoders.
    if (size > 0 && !in.read(reinterpret_cast<char *>(bytes.data()), size)) {
        error = path + ": cannot read file";
        return false;
    }
    return true;
}

// Replaces whatever the file held before.
bool WriteFileBytes(const std::string &path, const std::uint8_t *data, std::size_t size, std::string &error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size))) {
        error = path + ": cannot write file";
        return false;
    }
    return true;
}

bool DecodePnm(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '2' && bytes[1] != '3' && bytes[1] != '5' && bytes[1] != '6')) {
        error = "not a PGM (P2/P5) or PPM (P3/P6) file";
        return false;
    }
    const char kind = static_cast<char>(bytes[1]);
    const bool plain = kind == '2' || kind == '3';
    const int channels = (kind == '3' || kind == '6') ? 3 : 1;
    // Position 2 is just past the two magic bytes.
    Cursor cur{bytes, 2};
    long width = 0, height = 0, maxval = 0;
    // The order matters: || evaluates left to right, and each call consumes the next number of the
    // header.
    if (!cur.ReadNumber(width) || !cur.ReadNumber(height) || !cur.ReadNumber(maxval)) {
        error = "malformed PNM header";
        return false;
    }
    if (!CheckImageSize(width, height, error)) return false;
    if (maxval <= 0 || maxval > 65535) {
        error = "PNM maximum value outside 1..65535";
        return false;
    }
    // CheckImageSize has bounded this at 50,000,000, so even three 2-byte samples per pixel need
    // at most 300,000,000 bytes below.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint32_t max = static_cast<std::uint32_t>(maxval);
    std::vector<std::uint8_t> pixels(count);
    if (plain) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t sample[3] = {0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                long v = 0;
                if (!cur.ReadNumber(v)) {
                    error = "truncated PNM pixel data";
                    return false;
                }
                // Clips each channel before luma is taken: with a maximum of 100, a sample of 250
                // counts as 100.
                sample[c] = static_cast<std::uint32_t>(v > maxval ? maxval : v);
            }
            pixels[i] = ScaleTo8(channels == 1 ? sample[0] : Luma(sample[0], sample[1], sample[2]), max);
        }
    } else {
        // Exactly one byte is skipped, because a following byte that looks like a space or '#' is
        // already pixel data.
        ++cur.pos;  // the single white space after the maximum value
        // A maximum of 255 still fits one byte; from 256 on, samples take two.
        const std::size_t bytesPerSample = maxval > 255 ? 2 : 1;
        const std::size_t need = count * static_cast<std::size_t>(channels) * bytesPerSample;
        // If the header ends at the last byte of the file, pos is now size + 1, and the first test
        // keeps the subtraction from wrapping.
        if (cur.pos > bytes.size() || bytes.size() - cur.pos < need) {
            error = "truncated PNM pixel data";
            return false;
        }
        const std::uint8_t *p = bytes.data() + cur.pos;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t sample[3] = {0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                // Two-byte samples come high byte first: 0x03 0xFF is 1023, which a maximum of
                // 1023 scales to 255.
                sample[c] = bytesPerSample == 2 ? static_cast<std::uint32_t>((p[0] << 8) | p[1]) : p[0];
                p += bytesPerSample;
            }
            pixels[i] = ScaleTo8(channels == 1 ? sample[0] : Luma(sample[0], sample[1], sample[2]), max);
        }
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels = std::move(pixels);
    return true;
}

bool ReadPnm(const std::string &path, GreyImage &image, std::string &error) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error)) return false;
    if (!DecodePnm(bytes, image, error)) {
        // ReadFileBytes puts the path into its own messages, so it is added here only for decoding
        // errors.
        error = path + ": " + error;
        return false;
    }
    return true;
}

// pixels must point to width * height bytes without row padding. For 640 x 480 the header takes 15
// bytes and the whole file 307,215.
bool WritePgm(const std::string &path, const std::uint8_t *pixels, int width, int height, std::string &error) {
    std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), pixels, pixels + static_cast<std::size_t>(width) * height);
    return WriteFileBytes(path, out.data(), out.size(), error);
}

// The header uses width and height but the body is the whole pixel vector, so the two must agree.
bool WritePpm(const std::string &path, const RgbImage &image, std::string &error) {
    std::string header = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.pixels.begin(), image.pixels.end());
    return WriteFileBytes(path, out.data(), out.size(), error);
}

}  // namespace tavrin::io
