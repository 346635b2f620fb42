// TIFF through libtiff, read from memory. Grey and RGB images of 8 or 16 bits, grey of fewer
// bits and palette images, in strips or tiles, are converted directly; everything else libtiff
// can turn into RGBA (YCbCr, CMYK, planar layouts, ...) goes through its RGBA interface a
// band of strips or tiles at a time. Files whose strips or tiles declare more data than the
// file can hold are refused before decoding. Errors are collected per file, never printed.
#if TAVRIN_HAVE_TIFF
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "imageio/GreyConvert.h"
#include "imageio/ImageFile.h"

namespace tavrin::io {

namespace {

// Largest single allocation libtiff may make for one file.
constexpr tmsize_t kMaxTiffAlloc = tmsize_t(256) << 20;

struct TiffMemory {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;
    char message[256];
};

tmsize_t MemRead(thandle_t h, void *buf, tmsize_t n) {
    auto *m = static_cast<TiffMemory *>(h);
    if (n < 0) return 0;
    const std::size_t take = std::min(static_cast<std::size_t>(n), m->size - m->pos);
    std::memcpy(buf, m->data + m->pos, take);
    m->pos += take;
    return static_cast<tmsize_t>(take);
}
tmsize_t MemWrite(thandle_t, void *, tmsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
    auto *m = static_cast<TiffMemory *>(h);
    if (whence == SEEK_SET) {
        if (off > m->size) return static_cast<toff_t>(-1);
        m->pos = static_cast<std::size_t>(off);
        return off;
    }
    // Relative seeks may go backwards: their offset is a signed value.
    const std::uint64_t base = whence == SEEK_CUR ? m->pos : m->size;
    const std::int64_t delta = static_cast<std::int64_t>(off);
    if (delta < 0 ? static_cast<std::uint64_t>(-(delta + 1)) + 1 > base : static_cast<std::uint64_t>(delta) > m->size - base)
        return static_cast<toff_t>(-1);
    m->pos = static_cast<std::size_t>(delta < 0 ? base - (static_cast<std::uint64_t>(-(delta + 1)) + 1)
                                                : base + static_cast<std::uint64_t>(delta));
    return m->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TiffMemory *>(h)->size; }
int MemMap(thandle_t, void **, toff_t *) { return 0; }
void MemUnmap(thandle_t, void *, toff_t) {}

int OnError(TIFF *, void *user, const char *, const char *fmt, va_list ap) {
    auto *m = static_cast<TiffMemory *>(user);
    if (m->message[0] == 0) std::vsnprintf(m->message, sizeof m->message, fmt, ap);
    return 1;
}
int OnWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffHandle {
    TIFF *tiff = nullptr;
    TIFFOpenOptions *options = nullptr;
    ~TiffHandle() {
        if (tiff) TIFFClose(tiff);
        if (options) TIFFOpenOptionsFree(options);
    }
};

std::string Message(const TiffMemory &m, const char *what) {
    return m.message[0] ? std::string(what) + ": " + m.message : std::string(what);
}

// Largest number of decoded bytes one stored byte can give under each compression: PackBits
// repeats a byte at most 128 times for two stored bytes, deflate is bounded by 1032, an LZW
// code of at least 9 bits stands for at most 4096 bytes; every other scheme (fax, JPEG, LZMA,
// ZSTD, ...) is held to a generous 32768.
std::uint64_t MaxExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_LZW: return 4096;
        default: return 32768;
    }
}

// Refuses a file whose strips or tiles declare more pixel data than the bytes the file holds
// for them could decode to, before any of it is decoded: so a file of a hundred bytes cannot
// ask for minutes of decoding. (Old-style JPEG locates its data by other tags: not checked.)
bool DataFitsTheFile(TIFF *tiff, const TiffMemory &mem, std::uint32_t height, std::uint16_t compression,
                     std::string &error) {
    if (compression == COMPRESSION_OJPEG) return true;
    const bool tiled = TIFFIsTiled(tiff) != 0;
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    const std::uint32_t stripsPerPlane = (height - 1) / rowsPerStrip + 1;
    const std::uint64_t ratio = MaxExpansion(compression);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t decoded;
        if (tiled) {
            decoded = TIFFTileSize64(tiff);
        } else {
            const std::uint32_t row = (i % stripsPerPlane) * rowsPerStrip;
            decoded = TIFFVStripSize64(tiff, std::min(rowsPerStrip, height - row));
        }
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t declared = TIFFGetStrileByteCount(tiff, i);
        const std::uint64_t held = offset >= mem.size ? 0 : std::min<std::uint64_t>(declared, mem.size - offset);
        if (decoded > held * ratio) {
            error = "TIFF declares more pixel data than the file holds";
            return false;
        }
    }
    return true;
}

// How the stored rows map to the image: libtiff's reading of the orientation tag (the
// transposed orientations 5..8 are read as 1..4, no transposition).
struct Orientation {
    bool flipRows = false, flipColumns = false;
};

Orientation OrientationOf(TIFF *tiff) {
    std::uint16_t o = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &o);
    Orientation r;
    r.flipRows = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT || o == ORIENTATION_RIGHTBOT ||
                 o == ORIENTATION_LEFTBOT;
    r.flipColumns = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_BOTRIGHT || o == ORIENTATION_RIGHTTOP ||
                    o == ORIENTATION_RIGHTBOT;
    return r;
}

// One of the layouts read without libtiff's RGBA interface.
struct DirectLayout {
    enum Kind { kGrey, kRgb, kPalette } kind = kGrey;
    int channels = 1;  // samples per pixel as stored; only the first (grey) or three (RGB) count
    int bits = 8;
    bool invert = false;                 // white is zero
    std::uint8_t palette[256] = {};      // kPalette: grey of each stored value (palette entry or grey level)
};

// Grey of a pixel's palette entry as libtiff's RGBA interface would give it: a colour map
// with no value above 255 is taken as 8-bit, else its values are shifted down by 8 bits.
void PaletteGrey(TIFF *tiff, int bits, std::uint8_t *grey) {
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    TIFFGetField(tiff, TIFFTAG_COLORMAP, &r, &g, &b);
    const int entries = 1 << bits;
    bool sixteen = false;
    for (int i = 0; i < entries; ++i) sixteen = sixteen || r[i] > 255 || g[i] > 255 || b[i] > 255;
    const int shift = sixteen ? 8 : 0;
    for (int i = 0; i < entries; ++i)
        grey[i] = static_cast<std::uint8_t>(Luma(r[i] >> shift, g[i] >> shift, b[i] >> shift));
}

// Grey or RGB samples of one width into grey; the sample maximum is a constant here, so that
// the scaling compiles to multiplications (for 8 bits it is the identity).
template <typename Sample, std::uint32_t kMax>
void ConvertSamples(const std::uint8_t *in, std::uint32_t count, int channels, bool rgb, bool invert, std::uint8_t *out) {
    for (std::uint32_t x = 0; x < count; ++x) {
        std::uint32_t s[3];
        for (int c = 0; c < (rgb ? 3 : 1); ++c) {
            Sample v;  // 16 bits: native byte order after libtiff's swab
            std::memcpy(&v, in + sizeof(Sample) * (static_cast<std::size_t>(x) * channels + c), sizeof v);
            s[c] = v;
        }
        std::uint32_t v = rgb ? Luma(s[0], s[1], s[2]) : s[0];
        if (invert) v = kMax - std::min(v, kMax);
        out[x] = ScaleTo8(v, kMax);
    }
}

// Turns `count` stored pixels into grey.
void ConvertPixels(const DirectLayout &l, const std::uint8_t *in, std::uint32_t count, std::uint8_t *out) {
    if (l.kind == DirectLayout::kPalette) {
        const int perByte = 8 / l.bits;
        const int mask = (1 << l.bits) - 1;
        for (std::uint32_t x = 0; x < count; ++x) {
            const int shift = 8 - l.bits * (static_cast<int>(x % perByte) + 1);
            out[x] = l.palette[(in[x / perByte] >> shift) & mask];
        }
        return;
    }
    const bool rgb = l.kind == DirectLayout::kRgb;
    if (!rgb && l.bits == 8) {  // the usual fingerprint file: grey bytes as they are
        if (l.channels == 1 && !l.invert) {
            std::memcpy(out, in, count);
            return;
        }
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint8_t v = in[static_cast<std::size_t>(x) * l.channels];
            out[x] = l.invert ? static_cast<std::uint8_t>(255 - v) : v;
        }
        return;
    }
    if (l.bits == 16) ConvertSamples<std::uint16_t, 65535>(in, count, l.channels, rgb, l.invert, out);
    else ConvertSamples<std::uint8_t, 255>(in, count, l.channels, rgb, l.invert, out);
}

// Writes converted pixels of stored row `row`, columns [column, column + count), into the image.
void PlaceRow(const std::uint8_t *pixels, std::uint32_t row, std::uint32_t column, std::uint32_t count,
              std::uint32_t width, std::uint32_t height, Orientation o, std::uint8_t *grey) {
    std::uint8_t *out = grey + static_cast<std::size_t>(width) * (o.flipRows ? height - 1 - row : row);
    if (!o.flipColumns) {
        std::memcpy(out + column, pixels, count);
        return;
    }
    for (std::uint32_t x = 0; x < count; ++x) out[width - 1 - (column + x)] = pixels[x];
}

// Strips are read a row at a time (libtiff decodes each strip once, front to back); tiles one
// tile at a time.
bool ReadDirect(TIFF *tiff, TiffMemory &mem, std::uint32_t width, std::uint32_t height, const DirectLayout &l,
                std::uint8_t *grey, std::string &error) {
    const Orientation o = OrientationOf(tiff);
    const std::size_t pixelBits = static_cast<std::size_t>(l.channels) * l.bits;
    std::vector<std::uint8_t> converted(width);
    if (!TIFFIsTiled(tiff)) {
        const tmsize_t lineBytes = TIFFScanlineSize(tiff);
        if (lineBytes <= 0 || static_cast<std::size_t>(lineBytes) < (width * pixelBits + 7) / 8) {
            error = Message(mem, "unsupported TIFF layout");
            return false;
        }
        std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
                error = Message(mem, "unreadable TIFF pixel data");
                return false;
            }
            ConvertPixels(l, line.data(), width, converted.data());
            PlaceRow(converted.data(), y, 0, width, width, height, o, grey);
        }
        return true;
    }
    std::uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    const tmsize_t rowBytes = TIFFTileRowSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || rowBytes <= 0 ||
        static_cast<std::size_t>(rowBytes) < (tileWidth * pixelBits + 7) / 8 ||
        static_cast<std::size_t>(tileBytes) < static_cast<std::size_t>(rowBytes) * tileHeight) {
        error = Message(mem, "unsupported TIFF layout");
        return false;
    }
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileBytes));
    for (std::uint32_t ty = 0; ty < height; ty += tileHeight) {
        for (std::uint32_t tx = 0; tx < width; tx += tileWidth) {
            if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, tx, ty, 0, 0), tile.data(), tileBytes) < 0) {
                error = Message(mem, "unreadable TIFF pixel data");
                return false;
            }
            const std::uint32_t columns = std::min(tileWidth, width - tx);
            const std::uint32_t rows = std::min(tileHeight, height - ty);
            for (std::uint32_t y = 0; y < rows; ++y) {
                ConvertPixels(l, tile.data() + static_cast<std::size_t>(rowBytes) * y, columns, converted.data());
                PlaceRow(converted.data(), ty + y, tx, columns, width, height, o, grey);
            }
        }
    }
    return true;
}

// Everything else goes through libtiff's RGBA interface, in bands of whole strips or tile
// rows so that each strip or tile is decoded once.
bool ReadThroughRgba(TIFF *tiff, TiffMemory &mem, std::uint32_t width, std::uint32_t height, std::uint8_t *grey,
                     std::string &error) {
    char why[1024] = {0};
    if (!TIFFRGBAImageOK(tiff, why)) {
        error = std::string("unsupported TIFF: ") + why;
        return false;
    }
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tiff, 0, why)) {
        error = std::string("unsupported TIFF: ") + why;
        return false;
    }
    img.req_orientation = ORIENTATION_TOPLEFT;
    std::uint32_t band = height;
    if (TIFFIsTiled(tiff)) TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
    else TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<std::uint32_t>(band, 1, height);
    // A band of rows read from the file lands upside down in the image when the file is
    // stored bottom row first (libtiff turns the rows within the band).
    const bool flipRows = OrientationOf(tiff).flipRows;
    bool ok = true;
    try {
        std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
        for (std::uint32_t row = 0; row < height && ok; row += band) {
            const std::uint32_t rows = std::min(band, height - row);
            img.row_offset = static_cast<int>(row);
            img.col_offset = 0;
            if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) {
                error = Message(mem, "unreadable TIFF pixel data");
                ok = false;
                break;
            }
            const std::uint32_t top = flipRows ? height - row - rows : row;
            for (std::uint32_t y = 0; y < rows; ++y) {
                const std::uint32_t *in = raster.data() + static_cast<std::size_t>(width) * y;
                std::uint8_t *out = grey + static_cast<std::size_t>(width) * (top + y);
                for (std::uint32_t x = 0; x < width; ++x)
                    out[x] = static_cast<std::uint8_t>(Luma(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x])));
            }
        }
    } catch (const std::bad_alloc &) {
        error = "out of memory reading TIFF";
        ok = false;
    }
    TIFFRGBAImageEnd(&img);
    return ok;
}

}  // namespace

bool DecodeTiff(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error) {
    TiffMemory mem{bytes.data(), bytes.size(), 0, {0}};
    TiffHandle h;
    h.options = TIFFOpenOptionsAlloc();
    if (!h.options) {
        error = "out of memory reading TIFF";
        return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(h.options, kMaxTiffAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(h.options, OnError, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(h.options, OnWarning, &mem);
    // "m": no memory mapping; the file is in memory already.
    h.tiff = TIFFClientOpenExt("memory", "rm", &mem, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap,
                               h.options);
    if (!h.tiff) {
        error = Message(mem, "unreadable TIFF");
        return false;
    }
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(h.tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(h.tiff, TIFFTAG_IMAGELENGTH, &height)) {
        error = Message(mem, "TIFF without image size");
        return false;
    }
    if (!CheckImageSize(width, height, error)) return false;
    std::uint16_t spp = 1, bits = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(h.tiff, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(h.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(h.tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(h.tiff, TIFFTAG_SAMPLEFORMAT, &format);
    const bool hasPhotometric = TIFFGetField(h.tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(h.tiff, TIFFTAG_COMPRESSION, &compression);
    // The work is bounded by the image size: at most 64 bits per pixel (four 16-bit samples).
    if (spp == 0 || bits == 0 || static_cast<int>(spp) * bits > 64) {
        error = "unsupported TIFF: " + std::to_string(spp) + " samples of " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    if (!DataFitsTheFile(h.tiff, mem, height, compression, error)) return false;

    // 8 or 16-bit unsigned grey or RGB samples, grey of 1, 2 or 4 bits and palettes of 1 to 8
    // bits, in strips or tiles, pixels interleaved, are read directly; everything else through
    // the RGBA interface.
    DirectLayout layout;
    layout.channels = spp;
    layout.bits = bits;
    const bool wholeBytes = (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT;
    const bool interleaved = planar == PLANARCONFIG_CONTIG || spp == 1;
    std::uint16_t *map[3] = {};
    bool direct = hasPhotometric && interleaved && compression != COMPRESSION_OJPEG && compression != COMPRESSION_JPEG;
    const bool whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
    if ((photometric == PHOTOMETRIC_MINISBLACK || whiteIsZero) && spp == 1 && (bits == 1 || bits == 2 || bits == 4)) {
        // Grey of fewer than 8 bits: a table of the 2, 4 or 16 values, as the RGBA interface
        // scales them (truncating).
        layout.kind = DirectLayout::kPalette;
        const int range = (1 << bits) - 1;
        for (int v = 0; v <= range; ++v)
            layout.palette[v] = static_cast<std::uint8_t>((whiteIsZero ? range - v : v) * 255 / range);
    } else if (photometric == PHOTOMETRIC_MINISBLACK || whiteIsZero) {
        layout.kind = DirectLayout::kGrey;
        layout.invert = whiteIsZero;
        direct = direct && wholeBytes;
    } else if (photometric == PHOTOMETRIC_RGB) {
        layout.kind = DirectLayout::kRgb;
        direct = direct && wholeBytes && spp >= 3;
    } else if (photometric == PHOTOMETRIC_PALETTE) {
        layout.kind = DirectLayout::kPalette;
        direct = direct && spp == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                 format == SAMPLEFORMAT_UINT && TIFFGetField(h.tiff, TIFFTAG_COLORMAP, &map[0], &map[1], &map[2]);
        if (direct) PaletteGrey(h.tiff, bits, layout.palette);
    } else {
        direct = false;
    }

    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
    const bool ok = direct ? ReadDirect(h.tiff, mem, width, height, layout, grey.data(), error)
                           : ReadThroughRgba(h.tiff, mem, width, height, grey.data(), error);
    if (!ok) return false;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels = std::move(grey);
    return true;
}

bool WriteTiff(const std::string &path, const SampleImage &image, std::string &error) {
    if ((image.channels != 1 && image.channels != 3) || (image.bits != 8 && image.bits != 16) || image.width <= 0 ||
        image.height <= 0 ||
        image.samples.size() != static_cast<std::size_t>(image.width) * image.height * image.channels) {
        error = path + ": cannot write this image as TIFF";
        return false;
    }
    TiffMemory mem{nullptr, 0, 0, {0}};
    TiffHandle h;
    h.options = TIFFOpenOptionsAlloc();
    if (!h.options) {
        error = path + ": out of memory writing TIFF";
        return false;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(h.options, OnError, &mem);
    TIFFOpenOptionsSetWarningHandlerExtR(h.options, OnWarning, &mem);
    h.tiff = TIFFOpenExt(path.c_str(), "w", h.options);
    if (!h.tiff) {
        error = path + ": " + Message(mem, "cannot open file for writing");
        return false;
    }
    TIFF *t = h.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(image.channels));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(image.bits));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    const std::size_t perRow = static_cast<std::size_t>(image.width) * image.channels;
    std::vector<std::uint8_t> row(perRow * (image.bits / 8));
    for (int y = 0; y < image.height; ++y) {
        const std::uint16_t *s = image.samples.data() + perRow * static_cast<std::size_t>(y);
        for (std::size_t i = 0; i < perRow; ++i) {
            if (image.bits == 16) std::memcpy(row.data() + 2 * i, &s[i], 2);  // native order; libtiff records it
            else row[i] = static_cast<std::uint8_t>(s[i]);
        }
        if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), 0) < 0) {
            error = path + ": " + Message(mem, "cannot write TIFF");
            return false;
        }
    }
    if (!TIFFFlush(t)) {
        error = path + ": " + Message(mem, "cannot write TIFF");
        return false;
    }
    return true;
}

}  // namespace tavrin::io

#else  // built without libtiff: the format is recognised and refused with a clear message

#include "imageio/ImageFile.h"

namespace tavrin::io {

bool DecodeTiff(std::span<const std::uint8_t>, GreyImage &, std::string &error) {
    error = "this build reads no TIFF files (built without libtiff)";
    return false;
}

bool WriteTiff(const std::string &path, const SampleImage &, std::string &error) {
    error = path + ": this build writes no TIFF files (built without libtiff)";
    return false;
}

}  // namespace tavrin::io

#endif
