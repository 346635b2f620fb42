// BMP: our own small reader for the uncompressed forms. Every field is read through bounds
// checks against the file's size; RLE-compressed and embedded JPEG/PNG bitmaps are refused.
#include <array>
#include <cstring>

#include "imageio/GreyConvert.h"
#include "imageio/ImageFile.h"

namespace tavrin::io {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;

// Assembling the value byte by byte reads little-endian fields at any alignment and on any host.
// The caller must have checked that the bytes exist.
std::uint32_t U16(const std::uint8_t *p) { return static_cast<std::uint32_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const std::uint8_t *p) { return U16(p) | (U16(p + 2) << 16); }

// One colour channel of a bit-field pixel, scaled to 8 bits; a zero mask reads as 0.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    int drop = 0;  // low bits dropped from channels wider than 16 bits

    // For the mask 0x07E0 the shift is 5 and max is 63. A zero mask returns early, since the
    // search for its lowest set bit would not end.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1u)) ++shift;
        // A full 32-bit mask gives drop = 16 and max = 0xFFFF. Get shifts the pixel value by the
        // same amount, so value and maximum stay on one scale.
        max = mask >> shift;
        while ((max >> drop) > 0xFFFF) ++drop;
        max >>= drop;
    }
    std::uint32_t Get(std::uint32_t pixel) const {
        return mask ? ScaleTo8(((pixel & mask) >> shift) >> drop, max) : 0;
    }
};

}  // namespace

bool DecodeBmp(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error) {
    const std::uint8_t *b = bytes.data();
    const std::size_t size = bytes.size();
    // 18 bytes cover the 14-byte file header and the 4-byte header size that is read next.
    if (size < 18 || b[0] != 'B' || b[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const std::uint64_t dataOffset = U32(b + 10);
    const std::uint64_t headerSize = U32(b + 14);
    // The short 12-byte header has its own layout, read separately below. Any other needs 40
    // bytes, because fields up to offset 35 are read from it.
    if (headerSize != 12 && headerSize < 40) {
        error = "unsupported BMP header";
        return false;
    }
    // The sum is formed in 64 bits, so a header size near the 32-bit limit cannot wrap around and
    // pass.
    if (14 + headerSize > size) {
        error = "truncated BMP header";
        return false;
    }
    const std::uint8_t *h = b + 14;
    long long width, height;
    std::uint32_t bpp, compression = kBiRgb, colorsUsed = 0;
    std::uint64_t paletteAt = 14 + headerSize;
    int paletteEntry = 4;
    // In this form the sizes are unsigned 16-bit values, so its rows are never top-down, and
    // palette entries have three bytes instead of four.
    if (headerSize == 12) {
        width = U16(h + 4);
        height = U16(h + 6);
        bpp = U16(h + 10);
        paletteEntry = 3;
    } else {
        // The cast to a signed 32-bit value recovers a negative height, which marks rows stored
        // from the top. Holding it in a long long lets even the most negative value be negated
        // below.
        width = static_cast<std::int32_t>(U32(h + 4));
        height = static_cast<std::int32_t>(U32(h + 8));
        bpp = U16(h + 14);
        compression = U32(h + 16);
        colorsUsed = U32(h + 32);
    }
    const bool topDown = height < 0;
    if (topDown) height = -height;
    // This has to precede the row arithmetic, where the stride is a divisor and width * height
    // sizes the buffer.
    if (!CheckImageSize(width, height, error)) return false;

    // Bit-field masks: inside a header of 52 bytes or more, else right after the 40-byte one.
    std::uint32_t masks[3] = {0, 0, 0};
    const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
    if (compression != kBiRgb && !bitfields) {
        error = "compressed BMP (RLE, JPEG or PNG) is not supported";
        return false;
    }
    if (bitfields) {
        if (bpp != 16 && bpp != 32) {
            error = "BMP bit fields need 16 or 32 bits per pixel";
            return false;
        }
        // Offset 54 serves both layouts: the masks follow a 40-byte header, and in a longer one
        // they are the fields at the same place.
        std::uint64_t at = 14 + 40;
        if (headerSize == 40) paletteAt += compression == kBiAlphaBitfields ? 16 : 12;
        if (at + 12 > size) {
            error = "truncated BMP header";
            return false;
        }
        for (int i = 0; i < 3; ++i) masks[i] = U32(b + at + 4 * i);
    } else if (bpp == 16) {
        // Without explicit masks, 16-bit pixels are read as five bits per channel and the top bit
        // is ignored; for 32-bit pixels below, the top byte is.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bpp == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }

    // Palette, as grey values. Indices beyond it read as black.
    std::array<std::uint8_t, 256> palette{};
    if (bpp == 1 || bpp == 4 || bpp == 8) {
        const std::uint64_t full = 1u << bpp;
        // Zero means a full palette, and a larger count is cut to it, so the loop stays inside the
        // 256 entries. At 4 bits per pixel the limit is 16.
        const std::uint64_t count = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
        if (paletteAt + count * paletteEntry > size) {
            error = "truncated BMP palette";
            return false;
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint8_t *e = b + paletteAt + i * paletteEntry;
            // Entries are stored as blue, green, red, hence the reversed indices.
            palette[i] = static_cast<std::uint8_t>(Luma(e[2], e[1], e[0]));
        }
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        error = "unsupported BMP depth (" + std::to_string(bpp) + " bits per pixel)";
        return false;
    }

    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bpp + 31) / 32 * 4;
    // The offset is compared first so that the subtraction cannot go below zero. Dividing the
    // remaining bytes by the stride avoids a product that could overflow.
    if (dataOffset > size || (size - dataOffset) / stride < static_cast<std::uint64_t>(height)) {
        error = "truncated BMP pixel data";
        return false;
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (long long y = 0; y < height; ++y) {
        // Rows normally run from the bottom up: with height 3, output row 0 comes from file row 2.
        const long long fileRow = topDown ? y : height - 1 - y;
        const std::uint8_t *row = b + dataOffset + stride * static_cast<std::uint64_t>(fileRow);
        std::uint8_t *out = grey.data() + static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
        for (long long x = 0; x < width; ++x) {
            switch (bpp) {
                // The leftmost pixel is in the highest bit: x = 10 is bit 5 of byte 1. With 4 bits
                // per pixel, even x takes the upper half of the byte.
                case 1: out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: out[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
                case 8: out[x] = palette[row[x]]; break;
                case 24: out[x] = static_cast<std::uint8_t>(Luma(row[3 * x + 2], row[3 * x + 1], row[3 * x])); break;
                default: {
                    const std::uint32_t p = bpp == 16 ? U16(row + 2 * x) : U32(row + 4 * x);
                    out[x] = static_cast<std::uint8_t>(Luma(red.Get(p), green.Get(p), blue.Get(p)));
                }
            }
        }
    }
    // The output is touched only after everything has been decoded, so a failure above leaves the
    // caller's pixels as they were.
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels = std::move(grey);
    return true;
}

}  // namespace tavrin::io
