// TIFF through libtiff, read from memory. Grey and RGB strips of 8 or 16 bits are converted
// scanline by scanline; everything else libtiff can turn into RGBA (palettes, 1-bit, 4-bit,
// tiles, YCbCr, planar layouts, ...) goes through its RGBA interface a band of rows at a
// time. Errors are collected per file, never printed.
#if TAVRIN_HAVE_TIFF
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imageio/GreyConvert.h"
#include "imageio/ImageFile.h"

namespace tavrin::io {

namespace {

// Largest single allocation libtiff may make for one file.
constexpr tmsize_t kMaxTiffAlloc = tmsize_t(256) << 20;
constexpr std::uint32_t kRgbaBandRows = 64;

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

// channels: samples per pixel as stored; rgb: the first three are red, green, blue (else the
// first is grey and the rest, such as alpha, are ignored).
bool ReadScanlines(TIFF *tiff, TiffMemory &mem, std::uint32_t width, std::uint32_t height, int channels, bool rgb,
                   int bits, bool invert, std::uint8_t *grey, std::string &error) {
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels) * (bits / 8);
    if (lineBytes <= 0 || static_cast<std::size_t>(lineBytes) < need) {
        error = Message(mem, "unsupported TIFF layout");
        return false;
    }
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
    const std::uint32_t max = bits == 16 ? 65535 : 255;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) {
            error = Message(mem, "unreadable TIFF pixel data");
            return false;
        }
        std::uint8_t *out = grey + static_cast<std::size_t>(width) * y;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t s[3];
            for (int c = 0; c < (rgb ? 3 : 1); ++c) {
                const std::size_t i = static_cast<std::size_t>(x) * channels + c;
                if (bits == 16) {
                    std::uint16_t v;  // native byte order after libtiff's swab
                    std::memcpy(&v, line.data() + 2 * i, 2);
                    s[c] = v;
                } else {
                    s[c] = line[i];
                }
            }
            std::uint32_t v = rgb ? Luma(s[0], s[1], s[2]) : s[0];
            if (invert) v = max - std::min(v, max);
            out[x] = ScaleTo8(v, max);
        }
    }
    return true;
}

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
    const std::uint32_t band = std::min(height, kRgbaBandRows);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * band);
    bool ok = true;
    for (std::uint32_t row = 0; row < height && ok; row += band) {
        const std::uint32_t rows = std::min(band, height - row);
        img.row_offset = static_cast<int>(row);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) {
            error = Message(mem, "unreadable TIFF pixel data");
            ok = false;
            break;
        }
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint32_t *in = raster.data() + static_cast<std::size_t>(width) * y;
            std::uint8_t *out = grey + static_cast<std::size_t>(width) * (row + y);
            for (std::uint32_t x = 0; x < width; ++x)
                out[x] = static_cast<std::uint8_t>(Luma(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x])));
        }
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

    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
    // Strips of 8 or 16-bit unsigned grey or RGB samples, stored top row first (the usual
    // orientation; the orientation tag is not consulted on this path).
    const bool greyKind = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgbKind = photometric == PHOTOMETRIC_RGB && spp >= 3;
    const bool direct = hasPhotometric && (greyKind || rgbKind) && (bits == 8 || bits == 16) &&
                        format == SAMPLEFORMAT_UINT && (planar == PLANARCONFIG_CONTIG || spp == 1) &&
                        !TIFFIsTiled(h.tiff) && compression != COMPRESSION_OJPEG && compression != COMPRESSION_JPEG;
    const bool ok = direct ? ReadScanlines(h.tiff, mem, width, height, spp, rgbKind, bits,
                                           photometric == PHOTOMETRIC_MINISWHITE, grey.data(), error)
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
