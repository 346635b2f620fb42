// PNG through libpng. libpng reports errors by longjmp to the last setjmp: every function
// here that calls setjmp holds only plain values, and the buffers live in its callers, so
// nothing with a destructor is ever jumped over.
#if TAVRIN_HAVE_PNG
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imageio/GreyConvert.h"
#include "imageio/ImageFile.h"

namespace tavrin::io {

namespace {

// Holds libpng's error text in the caller's frame, so it can still be read after longjmp has left
// the frames in which the error arose.
struct PngMessage {
    char text[256] = {0};
};

// Must not return, since libpng does not expect to go on after an error. The text is cut to 255
// characters, then control jumps to the setjmp of the helper that is running, which returns false
// to its caller.
void OnError(png_structp png, png_const_charp message) {
    auto *m = static_cast<PngMessage *>(png_get_error_ptr(png));
    std::snprintf(m->text, sizeof m->text, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

// A read position over bytes owned by the caller. pos stays at or below size, so size - pos cannot
// wrap.
struct MemoryInput {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t pos;
};

// libpng expects exactly n bytes from this callback. With size 100 and pos 96, a request for 8
// finds 4 left and ends in png_error, which does not return, so the copy is not reached.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto *in = static_cast<MemoryInput *>(png_get_io_ptr(png));
    if (in->size - in->pos < n) png_error(png, "truncated PNG file");
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

// Describes rows as they come out of the transforms, not as the file stores them: a 2-bit palette
// image shows up here as 3 channels of 8 bits.
struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;  // after expansion and alpha stripping: 1 or 3
    int bits = 0;      // 8 or 16
    int passes = 1;
    std::size_t rowBytes = 0;
};

// Reads the header and sets the transforms: palettes and low depths expand to 8 bits,
// transparency and alpha are dropped, 16-bit samples stay 16-bit (big-endian).
bool ReadLayout(png_structp png, png_infop info, PngLayout *layout) {
    // setjmp gives 0 when first called; an error in a libpng call below comes back here with 1 and
    // becomes false.
    if (setjmp(png_jmpbuf(png))) return false;
    // Set before the header is read, so that libpng itself rejects a longer side while parsing it.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    png_set_expand(png);
    png_set_strip_alpha(png);
    // Has to come before png_read_update_info. It makes png_read_row merge interlace passes and
    // returns how many there are: 7 for an interlaced image, else 1.
    layout->passes = png_set_interlace_handling(png);
    // Applies the requested transforms to info; the channels, depth and row size read below would
    // otherwise be those of the stored file.
    png_read_update_info(png, info);
    layout->channels = png_get_channels(png, info);
    layout->bits = png_get_bit_depth(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Luma is taken at full sample depth and scaled once afterwards. A 16-bit grey pixel with bytes
// 0x12 0x34 is 4660 and becomes 18. For grey input s[1] and s[2] stay unset and are not read.
void ConvertRow(const PngLayout &l, const std::uint8_t *row, std::uint8_t *grey) {
    const int step = l.channels * (l.bits / 8);
    for (png_uint_32 x = 0; x < l.width; ++x, row += step) {
        std::uint32_t s[3];
        for (int c = 0; c < (l.channels >= 3 ? 3 : 1); ++c)
            s[c] = l.bits == 16 ? static_cast<std::uint32_t>((row[2 * c] << 8) | row[2 * c + 1]) : row[c];
        const std::uint32_t max = l.bits == 16 ? 65535 : 255;
        grey[x] = ScaleTo8(l.channels >= 3 ? Luma(s[0], s[1], s[2]) : s[0], max);
    }
}

// Reads every row. A non-interlaced image goes through one row buffer; an interlaced one
// needs every row at once (buffer holds rowBytes * height then).
bool ReadRows(png_structp png, const PngLayout *l, std::uint8_t *buffer, std::uint8_t *grey) {
    // A fresh setjmp is needed because the frame that ReadLayout's one pointed to is gone.
    if (setjmp(png_jmpbuf(png))) return false;
    const bool whole = l->passes > 1;
    for (int pass = 0; pass < l->passes; ++pass) {
        for (png_uint_32 y = 0; y < l->height; ++y) {
            // Each interlace pass fills in some pixels of a row and keeps the rest, so every pass
            // must be given the same row memory again.
            std::uint8_t *row = whole ? buffer + l->rowBytes * y : buffer;
            png_read_row(png, row, nullptr);
            // One shared row has to be converted at once, before the next read overwrites it.
            if (!whole) ConvertRow(*l, row, grey + static_cast<std::size_t>(l->width) * y);
        }
    }
    // Interlaced rows are complete only after the last pass, so their conversion waits until here.
    if (whole) {
        for (png_uint_32 y = 0; y < l->height; ++y)
            ConvertRow(*l, buffer + l->rowBytes * y, grey + static_cast<std::size_t>(l->width) * y);
    }
    return true;
}

// Frees libpng's structures on every way out of DecodePng, including a failed creation: a null png
// is accepted.
struct ReadHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Ends libpng's use of the file before closing it. WritePng clears file once it has closed it
// itself.
struct WriteHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE *file = nullptr;
    ~WriteHandles() {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

// row must hold width * channels * bits / 8 bytes; WritePng allocates it, so that a jump out of
// here skips no destructor.
bool WriteAll(png_structp png, png_infop info, std::FILE *file, const SampleImage *image, std::uint8_t *row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height),
                 image->bits, image->channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t perRow = static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->channels);
    for (int y = 0; y < image->height; ++y) {
        const std::uint16_t *s = image->samples.data() + perRow * static_cast<std::size_t>(y);
        for (std::size_t i = 0; i < perRow; ++i) {
            if (image->bits == 16) {
                // PNG stores 16-bit samples high byte first: 0x1234 is written as 0x12, 0x34
                // whatever the machine's byte order.
                row[2 * i] = static_cast<std::uint8_t>(s[i] >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(s[i] & 0xFF);
            } else {
                row[i] = static_cast<std::uint8_t>(s[i]);
            }
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

// image is assigned only after all rows have been decoded, so a failure leaves the caller's
// picture as it was.
bool DecodePng(std::span<const std::uint8_t> bytes, GreyImage &image, std::string &error) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    PngMessage message;
    ReadHandles h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, OnError, OnWarning);
    if (h.png) h.info = png_create_info_struct(h.png);
    if (!h.png || !h.info) {
        error = "out of memory reading PNG";
        return false;
    }
    // Starts at 0 although the signature was checked above, because libpng reads it again.
    // ReadRows continues from the position where ReadLayout stopped, so input must outlive both.
    MemoryInput input{bytes.data(), bytes.size(), 0};
    png_set_read_fn(h.png, &input, ReadFromMemory);
    PngLayout layout;
    if (!ReadLayout(h.png, h.info, &layout)) {
        error = std::string("unreadable PNG: ") + message.text;
        return false;
    }
    // Adds the limit on total pixels to libpng's limit on each side: 16384 x 16384 passes the
    // latter but has 268,435,456 pixels.
    if (!CheckImageSize(layout.width, layout.height, error)) return false;
    // ConvertRow relies on these shapes, and on rowBytes covering all the samples it reads from a
    // row.
    if ((layout.channels != 1 && layout.channels != 3) || (layout.bits != 8 && layout.bits != 16) ||
        layout.rowBytes < static_cast<std::size_t>(layout.width) * layout.channels * (layout.bits / 8)) {
        error = "unsupported PNG layout";
        return false;
    }
    // For 1000 x 800 pixels of 8-bit RGB this is 3,000 bytes, or 2,400,000 when interlaced.
    std::vector<std::uint8_t> buffer(layout.rowBytes * (layout.passes > 1 ? layout.height : 1));
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(layout.width) * layout.height);
    if (!ReadRows(h.png, &layout, buffer.data(), grey.data())) {
        error = std::string("unreadable PNG: ") + message.text;
        return false;
    }
    image.width = static_cast<int>(layout.width);
    image.height = static_cast<int>(layout.height);
    image.pixels = std::move(grey);
    return true;
}

bool WritePng(const std::string &path, const SampleImage &image, std::string &error) {
    // WriteAll indexes samples by width, height and channels without further checks, so the count
    // has to match exactly.
    if ((image.channels != 1 && image.channels != 3) || (image.bits != 8 && image.bits != 16) || image.width <= 0 ||
        image.height <= 0 ||
        image.samples.size() != static_cast<std::size_t>(image.width) * image.height * image.channels) {
        error = path + ": cannot write this image as PNG";
        return false;
    }
    PngMessage message;
    WriteHandles h;
    h.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, OnError, OnWarning);
    if (h.png) h.info = png_create_info_struct(h.png);
    if (!h.png || !h.info) {
        error = path + ": out of memory writing PNG";
        return false;
    }
    // Opening with "wb" empties an existing file, so it waits until the image has been accepted
    // and libpng is set up.
    h.file = std::fopen(path.c_str(), "wb");
    if (!h.file) {
        error = path + ": cannot open file for writing";
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * image.channels * (image.bits / 8));
    if (!WriteAll(h.png, h.info, h.file, &image, row.data())) {
        error = path + ": cannot write PNG: " + message.text;
        return false;
    }
    // Closing flushes what stdio still buffers, so a full disk may show up only here.
    const bool closed = std::fclose(h.file) == 0;
    // Keeps the destructor from closing the file a second time.
    h.file = nullptr;
    if (!closed) error = path + ": cannot write file";
    return closed;
}

}  // namespace tavrin::io

#else  // built without libpng: the format is recognised and refused with a clear message

#include "imageio/ImageFile.h"

namespace tavrin::io {

bool DecodePng(std::span<const std::uint8_t>, GreyImage &, std::string &error) {
    error = "this build reads no PNG files (built without libpng)";
    return false;
}

// Returns before touching the path, so an existing file keeps its contents.
bool WritePng(const std::string &path, const SampleImage &, std::string &error) {
    error = path + ": this build writes no PNG files (built without libpng)";
    return false;
}

}  // namespace tavrin::io

#endif
