/*
 * Checks that PNM, BMP, PNG and TIFF input is decoded to the right 8-bit grey pixels, and that
 * damaged, oversized or unknown input is refused with a message. Seeded random samples go into a
 * file, through the byte builders here or through library writers, while the expected grey is
 * worked out separately from the same samples; the decoded image is then compared pixel by pixel.
 * The refusal tests mostly decode from memory, so that single bytes can be cut or changed. The PNG
 * and TIFF parts compile only when their macros are non-zero, so shared helpers must build without
 * either library.
 */
#include "imageio/ImageFile.h"

#include <gtest/gtest.h>

#if TAVRIN_HAVE_PNG
#include <png.h>
#include <zlib.h>
#endif
#if TAVRIN_HAVE_TIFF
#include <tiffio.h>
#endif
#ifdef _WIN32
#include <process.h>
// The fixture calls ::getpid(), which this macro turns into ::_getpid() on Windows, so the call
// itself needs no platform switch.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/TestData.h"

namespace tavrin::io {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A folder of its own for each test, removed at the end.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name. Tests run by several processes
        // at once therefore do not write into, or delete, each other's files.
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("tavrin_imageio_" + std::to_string(::getpid()) + "_" + info->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through ec instead of throwing, so a
        // file that cannot be deleted does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }
    // ASSERT_TRUE returns from this helper only. After a failed write the calling test is marked
    // as failed but goes on to its next statement.
    void Put(const std::string &name, const Bytes &b) const {
        std::string error;
        ASSERT_TRUE(WriteFileBytes(Path(name), b.data(), b.size(), error)) << error;
    }
    fs::path dir_;
};

// Expected grey value of a sample (or r, g, b) of maximum value max: luma with weights
// 0.299/0.587/0.114 rounded, then scaled to 0..255 and rounded.
int ExpectedGrey(double v, double max) { return static_cast<int>(std::lround(std::lround(v) * 255.0 / max)); }
// The weights are whole thousandths, so the sum is exact and only the division can round. Pure red
// 255 with max 255 gives 76245 / 1000 = 76.245, which the other overload rounds to 76. That
// rounding happens at the source depth, before scaling to 0..255; swapping the two steps would
// change some 16-bit results.
int ExpectedGrey(int r, int g, int b, double max) { return ExpectedGrey((299.0 * r + 587.0 * g + 114.0 * b) / 1000.0, max); }

// The same seed gives the same samples within one build, so a failure can be repeated. Library
// implementations may draw different numbers from the distribution, so tests must derive their
// expectations from the returned samples and not from fixed values.
SampleImage Pattern(int width, int height, int channels, int bits, unsigned seed) {
    SampleImage s;
    s.width = width;
    s.height = height;
    s.channels = channels;
    s.bits = bits;
    const int max = (1 << bits) - 1;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(0, max);
    s.samples.resize(static_cast<std::size_t>(width) * height * channels);
    // The limits count samples, not pixels. With three channels the first pixel is black and the
    // second white; with one channel the first three pixels are 0 and the next three are max. Both
    // ends of the range are thus present whatever the seed draws.
    for (std::size_t i = 0; i < s.samples.size(); ++i) {
        // Extremes at the first pixels, random values elsewhere.
        s.samples[i] = static_cast<std::uint16_t>(i < 3 ? 0 : i < 6 ? max : any(rng));
    }
    return s;
}

// Takes samples as grey or colour levels, so it does not suit palette indices, which must be
// looked up first. s.bits has to match the real range, since it sets the scaling: for 16 bits max
// is 65535 and a sample of 65535 becomes 255. Only one channel, or at least three, can be read
// here.
std::vector<int> ExpectedOf(const SampleImage &s) {
    const double max = (1 << s.bits) - 1;
    std::vector<int> e;
    for (std::size_t p = 0; p < static_cast<std::size_t>(s.width) * s.height; ++p) {
        const std::uint16_t *v = &s.samples[p * s.channels];
        e.push_back(s.channels == 1 ? ExpectedGrey(v[0], max) : ExpectedGrey(v[0], v[1], v[2], max));
    }
    return e;
}

// PNM written by hand: binary (big-endian when 16-bit) or plain text.
Bytes MakePnm(const SampleImage &s, bool plain, int maxval) {
    // The digit selects the PNM kind: 2 and 5 are grey as text and binary, 3 and 6 are colour as
    // text and binary. The comment line put into the header makes the reader skip one before it
    // reaches the sizes.
    const char kind = s.channels == 1 ? (plain ? '2' : '5') : (plain ? '3' : '6');
    std::string text = std::string("P") + kind + "\n# made by a test\n" + std::to_string(s.width) + " " +
                       std::to_string(s.height) + "\n" + std::to_string(maxval) + "\n";
    Bytes b(text.begin(), text.end());
    // maxval, not s.bits, decides the sample width in binary files. A maxval of 255 or less stores
    // one byte, so a larger sample would lose its high byte; callers pass the maxval that belongs
    // to the depth. In plain text a space follows each number, the last one included.
    for (std::uint16_t v : s.samples) {
        if (plain) {
            const std::string n = std::to_string(v) + " ";
            b.insert(b.end(), n.begin(), n.end());
        } else if (maxval > 255) {
            b.push_back(static_cast<std::uint8_t>(v >> 8));
            b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        } else {
            b.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return b;
}

// Appends the low n bytes of v, lowest first: Le(b, 0x0102, 2) adds 02 01. n may be at most 4, as
// a shift by 32 or more is undefined for a 32-bit value. A negative number cast to unsigned comes
// out as its two's complement bytes.
void Le(Bytes &b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// BMP written by hand. bpp 1/4/8 take palette indices in s (one channel) and the palette as
// r,g,b triples; 16 writes 5-6-5 bit fields; 24 and 32 write B, G, R (and a spare byte).
// Header size 12 is the old core header (16-bit sizes, bottom-up, 3-byte palette entries).
Bytes MakeBmp(const SampleImage &s, int bpp, const std::vector<int> &palette, bool topDown, int headerSize = 40) {
    // Rows are rounded up to a multiple of four bytes. A width of 37 gives 112 bytes at 24 bits
    // (111 used) and 8 bytes at 1 bit (5 used).
    const std::uint32_t stride = (static_cast<std::uint32_t>(s.width) * bpp + 31) / 32 * 4;
    const bool fields = bpp == 16;
    const bool core = headerSize == 12;
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size() / 3 * (core ? 3 : 4));
    // Start of the pixel data: 14 bytes of file header, the info header, the colour masks if they
    // lie outside it, then the palette. The bytes appended below must add up to exactly this
    // number, or the reader would start in the wrong place. An 8-bit file with a 40-byte header
    // gives 14 + 40 + 256 * 4 = 1078.
    const std::uint32_t offset = 14 + headerSize + (fields && headerSize == 40 ? 12 : 0) + paletteBytes;
    Bytes b = {'B', 'M'};
    Le(b, offset + stride * s.height, 4);
    Le(b, 0, 4);
    Le(b, offset, 4);
    Le(b, headerSize, 4);
    if (core) {
        // The core header has no signed height and so no way to mark rows as top-down. With header
        // size 12 topDown must be false, otherwise the rows would be written in an order the
        // header does not announce.
        Le(b, static_cast<std::uint32_t>(s.width), 2);
        Le(b, static_cast<std::uint32_t>(s.height), 2);
        Le(b, 1, 2);
        Le(b, bpp, 2);
    } else {
        Le(b, static_cast<std::uint32_t>(s.width), 4);
        // A negative height is how BMP announces that the top row comes first.
        Le(b, static_cast<std::uint32_t>(topDown ? -s.height : s.height), 4);
        Le(b, 1, 2);
        Le(b, bpp, 2);
        // Compression 3 means that colour masks describe the 16-bit pixels; 0 means plain
        // uncompressed pixels.
        Le(b, fields ? 3 : 0, 4);
        Le(b, stride * s.height, 4);
        Le(b, 19685, 4);  // 500 dpi in pixels per metre
        Le(b, 19685, 4);
        Le(b, static_cast<std::uint32_t>(palette.size() / 3), 4);
        Le(b, 0, 4);
        // After a 40-byte header the masks are an extra 12 bytes, which the offset above counts.
        // In a 108-byte header they are fields of the header itself, at the same position, and the
        // loop below fills the remaining fields with zeros up to the declared size.
        if (fields) {
            Le(b, 0xF800, 4);
            Le(b, 0x07E0, 4);
            Le(b, 0x001F, 4);
            if (headerSize > 52) Le(b, 0, 4);  // alpha mask
        }
    }
    while (b.size() < 14u + headerSize + (fields && headerSize == 40 ? 12 : 0)) b.push_back(0);
    // Palette entries are stored blue, green, red, while the palette argument holds red, green,
    // blue. Entries other than those of the core header end in a spare zero byte.
    for (std::size_t i = 0; i + 2 < palette.size(); i += 3) {
        b.push_back(static_cast<std::uint8_t>(palette[i + 2]));
        b.push_back(static_cast<std::uint8_t>(palette[i + 1]));
        b.push_back(static_cast<std::uint8_t>(palette[i]));
        if (!core) b.push_back(0);
    }
    // row counts in file order and y is the image row it holds. Bottom-up with 70 rows, file row 0
    // takes image row 69. Each line starts as zeros, which supplies the padding, the spare byte of
    // 32-bit pixels and the clear bits that the packed depths OR into.
    for (int row = 0; row < s.height; ++row) {
        const int y = topDown ? row : s.height - 1 - row;
        Bytes line(stride, 0);
        for (int x = 0; x < s.width; ++x) {
            const std::uint16_t *v = &s.samples[(static_cast<std::size_t>(y) * s.width + x) * s.channels];
            switch (bpp) {
                // The leftmost pixel takes the highest bits. At 1 bit, x = 10 lands in byte 1, bit
                // 5; at 4 bits an even x takes the high half of its byte. Indices must be below 2
                // to the power bpp, or they would spill into neighbouring pixels.
                case 1: line[x / 8] |= static_cast<std::uint8_t>(v[0] << (7 - x % 8)); break;
                case 4: line[x / 2] |= static_cast<std::uint8_t>(v[0] << (x % 2 ? 0 : 4)); break;
                case 8: line[x] = static_cast<std::uint8_t>(v[0]); break;
                case 16: {
                    // Red and blue must be at most 31 and green at most 63, as nothing masks them
                    // here. Full red alone gives 0xF800, stored low byte first as 00 F8, which
                    // agrees with the masks in the header.
                    const unsigned p = (v[0] << 11) | (v[1] << 5) | v[2];
                    line[2 * x] = static_cast<std::uint8_t>(p & 0xFF);
                    line[2 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                    break;
                }
                default:
                    line[static_cast<std::size_t>(x) * (bpp / 8)] = static_cast<std::uint8_t>(v[2]);
                    line[static_cast<std::size_t>(x) * (bpp / 8) + 1] = static_cast<std::uint8_t>(v[1]);
                    line[static_cast<std::size_t>(x) * (bpp / 8) + 2] = static_cast<std::uint8_t>(v[0]);
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

// The size checks come first because the loop indexes both vectors by the length of expected. A
// failed ASSERT leaves only this function, so a caller looping over several files still tests the
// rest; SCOPED_TRACE in those loops tells which file failed.
void ExpectImage(const std::string &path, int width, int height, const std::vector<int> &expected) {
    GreyImage image;
    std::string error;
    ASSERT_TRUE(ReadImage(path, image, error)) << error;
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    ASSERT_EQ(image.pixels.size(), expected.size());
    // Differences are counted and reported once, instead of one failure for each wrong pixel. The
    // message text is evaluated only on failure, when at least one pixel exists, so reading
    // element 0 is valid there.
    int wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) wrong += image.pixels[i] != expected[i];
    EXPECT_EQ(wrong, 0) << path << ": first pixel " << int(image.pixels[0]) << " expected " << expected[0];
}

constexpr int kW = 37, kH = 70;  // odd width: BMP rows are padded; more rows than one TIFF RGBA band

TEST_F(ImageFiles, GreyAndColourFilesOfEightAndSixteenBitsReadAsExpectedGrey) {
    struct Case {
        const char *name;
        int channels, bits;
        std::function<bool(const std::string &, const SampleImage &)> write;
    };
    auto put = [this](const std::string &path, const Bytes &b) {
        std::string error;
        return WriteFileBytes(path, b.data(), b.size(), error);
    };
    // Returns a writer with the plain flag bound, so that both PNM forms fit the same function
    // type as the PNG and TIFF writers. The maxval follows the depth: 255 for 8 bits, 65535 for
    // 16.
    auto pnm = [put](bool plain) {
        return [put, plain](const std::string &p, const SampleImage &s) { return put(p, MakePnm(s, plain, (1 << s.bits) - 1)); };
    };
    // Marked as maybe unused because a build without the library adds no case that refers to it,
    // and an unused variable could then raise a warning.
    [[maybe_unused]] auto png = [](const std::string &p, const SampleImage &s) {
        std::string error;
        return WritePng(p, s, error);
    };
    [[maybe_unused]] auto tiff = [](const std::string &p, const SampleImage &s) {
        std::string error;
        return WriteTiff(p, s, error);
    };
    std::vector<Case> cases = {
        {"p5-8", 1, 8, pnm(false)},  {"p5-16", 1, 16, pnm(false)}, {"p6-8", 3, 8, pnm(false)},
        {"p6-16", 3, 16, pnm(false)}, {"p2-16", 1, 16, pnm(true)},  {"p3-8", 3, 8, pnm(true)},
    };
#if TAVRIN_HAVE_PNG
    cases.insert(cases.end(), {{"png-g8", 1, 8, png}, {"png-g16", 1, 16, png}, {"png-rgb8", 3, 8, png},
                               {"png-rgb16", 3, 16, png}});
#endif
#if TAVRIN_HAVE_TIFF
    cases.insert(cases.end(), {{"tif-g8", 1, 8, tiff}, {"tif-g16", 1, 16, tiff}, {"tif-rgb8", 3, 8, tiff},
                               {"tif-rgb16", 3, 16, tiff}});
#endif
    // The seed changes with each case, so files do not share their random pixels and an image left
    // from another case would not match.
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SampleImage s = Pattern(kW, kH, c.channels, c.bits, seed++);
        const std::string path = Path(c.name);  // no extension: the reader goes by content
        ASSERT_TRUE(c.write(path, s));
        ExpectImage(path, kW, kH, ExpectedOf(s));
    }
}

TEST_F(ImageFiles, BmpDepthsPalettesAndRowOrders) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    struct Case {
        int bpp;
        bool topDown;
        int headerSize;
    };
    const Case cases[] = {{1, false, 40}, {4, true, 40}, {8, false, 40}, {8, true, 124}, {8, false, 12}, {24, false, 12}, {16, false, 40},
                          {16, true, 108}, {24, false, 40}, {24, true, 40}, {32, false, 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.bpp) + " header " + std::to_string(c.headerSize) +
                     (c.topDown ? " top-down" : " bottom-up"));
        SampleImage s;
        std::vector<int> palette, expected;
        // The samples are indices here, so the expected grey comes from looking up the palette and
        // not from ExpectedOf. Pattern with bits equal to bpp begins with index 0 and then the
        // last entry, so both ends of the palette are used at every depth.
        if (c.bpp <= 8) {
            // Random colour palette; indices over its whole range.
            const int entries = 1 << c.bpp;
            for (int i = 0; i < 3 * entries; ++i) palette.push_back(byte(rng));
            s = Pattern(kW, kH, 1, c.bpp, static_cast<unsigned>(c.bpp));
            for (std::uint16_t v : s.samples)
                expected.push_back(ExpectedGrey(palette[3 * v], palette[3 * v + 1], palette[3 * v + 2], 255));
        } else if (c.bpp == 16) {
            s = Pattern(kW, kH, 3, 5, 16);  // 5-bit red and blue; green gets 6 bits below
            // Doubling a 5-bit value gives only even greens, so i & 1 supplies the lowest bit,
            // alternating from pixel to pixel. The first pixel (i = 1, sample 0) gets green 1 and
            // the second (i = 4, sample 31) gets 62.
            for (std::size_t i = 1; i < s.samples.size(); i += 3) s.samples[i] = static_cast<std::uint16_t>((s.samples[i] * 2 + (i & 1)) & 63);
            for (std::size_t i = 0; i < s.samples.size(); i += 3) {
                // Each channel is widened to 0..255 and rounded before the luma is taken, because
                // rounding in another order can differ by a level. A 5-bit 16 becomes 131.6,
                // rounded to 132.
                const int r = static_cast<int>(std::lround(s.samples[i] * 255.0 / 31));
                const int g = static_cast<int>(std::lround(s.samples[i + 1] * 255.0 / 63));
                const int b = static_cast<int>(std::lround(s.samples[i + 2] * 255.0 / 31));
                expected.push_back(ExpectedGrey(r, g, b, 255));
            }
        } else {
            s = Pattern(kW, kH, 3, 8, static_cast<unsigned>(c.bpp));
            expected = ExpectedOf(s);
        }
        const std::string path = Path("image.png");  // a misleading name: the signature decides
        // The cases reuse one file name, so each file has to be read back before the next case
        // writes its own.
        Put("image.png", MakeBmp(s, c.bpp, palette, c.topDown, c.headerSize));
        ExpectImage(path, kW, kH, expected);
    }
}

#if TAVRIN_HAVE_PNG && TAVRIN_HAVE_TIFF
// A PNG palette image and a grey image with alpha through libpng's simplified writer, and
// TIFF palette and white-is-zero images through libtiff, which the readers' other paths take.
TEST_F(ImageFiles, PalettesAlphaAndInvertedGrey) {
    std::mt19937 rng(4);
    // Indices stay within 0..15 because the same array is used three ways: as entries of a
    // 16-colour map, as 4-bit TIFF samples, and multiplied by 17 as 8-bit grey.
    std::uniform_int_distribution<int> byte(0, 255), index(0, 15);
    std::vector<std::uint8_t> colormap(16 * 3);
    for (auto &v : colormap) v = static_cast<std::uint8_t>(byte(rng));
    std::vector<std::uint8_t> indices(kW * kH), greyAlpha(kW * kH * 2);
    for (auto &v : indices) v = static_cast<std::uint8_t>(index(rng));
    for (auto &v : greyAlpha) v = static_cast<std::uint8_t>(byte(rng));
    std::vector<int> fromPalette, fromGrey, inverted;
    for (int i = 0; i < kW * kH; ++i) {
        const std::uint8_t *c = &colormap[indices[i] * 3];
        fromPalette.push_back(ExpectedGrey(c[0], c[1], c[2], 255));
        fromGrey.push_back(greyAlpha[2 * i]);  // alpha ignored
        // Matches the white-is-zero file written below, which stores index * 17. Index 3 is stored
        // as 51 and must read as 255 - 51 = 204; index 15 is stored as 255 and reads as black.
        inverted.push_back(255 - indices[i] * 17);
    }

    auto writePng = [&](const std::string &name, png_uint_32 format, const void *pixels, const void *map, int entries) {
        png_image img;
        // libpng's simplified interface expects the structure zeroed and the version set before it
        // is used. A row stride of 0 in the write call tells it that rows are packed without gaps.
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = kW;
        img.height = kH;
        img.format = format;
        img.colormap_entries = static_cast<png_uint_32>(entries);
        ASSERT_TRUE(png_image_write_to_file(&img, Path(name).c_str(), 0, pixels, 0, map)) << img.message;
    };
    writePng("palette", PNG_FORMAT_RGB_COLORMAP, indices.data(), colormap.data(), 16);
    writePng("grey-alpha", PNG_FORMAT_GA, greyAlpha.data(), nullptr, 0);
    ExpectImage(Path("palette"), kW, kH, fromPalette);
    ExpectImage(Path("grey-alpha"), kW, kH, fromGrey);

    auto writeTiff = [&](const std::string &name, int photometric, int bits) {
        TIFF *t = TIFFOpen(Path(name).c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        // 70 rows in strips of 16 give four full strips and a last one of 6 rows, so a short final
        // strip is read as well.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<std::uint16_t> r(16), g(16), b(16);
        for (int i = 0; i < 16; ++i) {
            // TIFF colour maps hold 16-bit values. Multiplying by 257 repeats the byte in both
            // halves, 200 becoming 0xC8C8, so its high byte is the original 8-bit colour again and
            // the PNG expectation also fits this file.
            r[i] = static_cast<std::uint16_t>(colormap[3 * i] * 257);
            g[i] = static_cast<std::uint16_t>(colormap[3 * i + 1] * 257);
            b[i] = static_cast<std::uint16_t>(colormap[3 * i + 2] * 257);
        }
        // libtiff takes 2 to the power BITSPERSAMPLE values from each array, so that tag has to be
        // set first, and the 16-entry arrays suit only 4-bit samples.
        if (photometric == PHOTOMETRIC_PALETTE) TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        for (int y = 0; y < kH; ++y) {
            std::vector<std::uint8_t> line((kW * bits + 7) / 8, 0);
            for (int x = 0; x < kW; ++x) {
                const int v = indices[y * kW + x];
                if (bits == 4) line[x / 2] |= static_cast<std::uint8_t>(v << (x % 2 ? 0 : 4));
                else line[x] = static_cast<std::uint8_t>(v * 17);
            }
            ASSERT_GE(TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y), 0), 0);
        }
        // Closing writes out the last strip and the directory. The file cannot be read back before
        // this.
        TIFFClose(t);
    };
    writeTiff("palette.tif", PHOTOMETRIC_PALETTE, 4);
    writeTiff("white-is-zero.tif", PHOTOMETRIC_MINISWHITE, 8);
    ExpectImage(Path("palette.tif"), kW, kH, fromPalette);
    ExpectImage(Path("white-is-zero.tif"), kW, kH, inverted);
}
#endif

#if TAVRIN_HAVE_TIFF
// TIFF layouts written through libtiff: strips and tiles, palettes of several depths, stored
// bottom row first or right to left. Samples go in as stored; the image read must be the
// stored one turned as its orientation says.
TEST_F(ImageFiles, TiffStripsTilesPalettesAndOrientations) {
    // For tiled layouts rowsPerStrip is not used and stands as 0. planes comes last with a
    // default, so only the layouts with separate planes have to name it.
    struct Layout {
        const char *name;
        int photometric, bits, channels;
        bool tiled;
        int rowsPerStrip, orientation, compression;
        bool planes = false;  // one plane per channel
    };
    const Layout layouts[] = {
        {"grey 8 tiles", PHOTOMETRIC_MINISBLACK, 8, 1, true, 0, ORIENTATION_TOPLEFT, COMPRESSION_ADOBE_DEFLATE},
        {"grey 16 tiles", PHOTOMETRIC_MINISBLACK, 16, 1, true, 0, ORIENTATION_TOPLEFT, COMPRESSION_NONE},
        {"rgb 16 tiles", PHOTOMETRIC_RGB, 16, 3, true, 0, ORIENTATION_TOPLEFT, COMPRESSION_LZW},
        {"white-is-zero 8 tiles", PHOTOMETRIC_MINISWHITE, 8, 1, true, 0, ORIENTATION_TOPLEFT, COMPRESSION_PACKBITS},
        {"palette 8 strips", PHOTOMETRIC_PALETTE, 8, 1, false, 16, ORIENTATION_TOPLEFT, COMPRESSION_PACKBITS},
        {"palette 2 tiles", PHOTOMETRIC_PALETTE, 2, 1, true, 0, ORIENTATION_TOPLEFT, COMPRESSION_NONE},
        {"palette 1 strips", PHOTOMETRIC_PALETTE, 1, 1, false, 7, ORIENTATION_TOPLEFT, COMPRESSION_LZW},
        {"grey 8 bottom-up", PHOTOMETRIC_MINISBLACK, 8, 1, false, 16, ORIENTATION_BOTLEFT, COMPRESSION_NONE},
        {"rgb 8 right to left", PHOTOMETRIC_RGB, 8, 3, false, 9, ORIENTATION_TOPRIGHT, COMPRESSION_LZW},
        {"grey 4 bottom-up strips", PHOTOMETRIC_MINISBLACK, 4, 1, false, 16, ORIENTATION_BOTLEFT, COMPRESSION_LZW},
        {"grey 2 tiles upside down", PHOTOMETRIC_MINISBLACK, 2, 1, true, 0, ORIENTATION_BOTRIGHT, COMPRESSION_NONE},
        {"white-is-zero 1 strips", PHOTOMETRIC_MINISWHITE, 1, 1, false, 5, ORIENTATION_TOPLEFT, COMPRESSION_PACKBITS},
        // Separate colour planes go through the RGBA interface.
        {"rgb 8 planes bottom-up strips", PHOTOMETRIC_RGB, 8, 3, false, 16, ORIENTATION_BOTLEFT, COMPRESSION_LZW, true},
        {"rgb 8 planes one strip", PHOTOMETRIC_RGB, 8, 3, false, kH, ORIENTATION_TOPLEFT, COMPRESSION_ADOBE_DEFLATE, true},
    };
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> byte(0, 255);
    unsigned seed = 40;
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const SampleImage s = Pattern(kW, kH, l.channels, l.bits, seed++);
        const int entries = 1 << l.bits;
        // The map is three runs of entries values, all reds, then all greens, then all blues,
        // unlike the r, g, b triples of the BMP palette. For 8 bits the green of index v is
        // therefore at 256 + v.
        std::vector<std::uint16_t> map(3 * entries);
        for (auto &v : map) v = static_cast<std::uint16_t>(byte(rng) * 257);
        // Expected grey of every stored pixel, then placed as the orientation says.
        std::vector<int> stored;
        if (l.photometric == PHOTOMETRIC_PALETTE) {
            for (std::uint16_t v : s.samples) stored.push_back(ExpectedGrey(map[v] >> 8, map[entries + v] >> 8, map[2 * entries + v] >> 8, 255));
        } else {
            stored = ExpectedOf(s);
            // Inversion is applied to the scaled 8-bit value. For depths below 8 bits the next
            // loop replaces the results with its own, computed from the raw samples.
            if (l.photometric == PHOTOMETRIC_MINISWHITE)
                for (int &v : stored) v = 255 - v;
            if (l.bits < 8)  // grey levels scaled to 0..255 truncating, as libtiff does
                for (std::size_t i = 0; i < stored.size(); ++i) {
                    // range is 1, 3 or 15 for the depths used here, and each divides 255 without
                    // remainder. A 2-bit level of 2 gives 2 * 255 / 3 = 170, or 85 when zero is
                    // white, since range - v is then 1.
                    const int range = (1 << l.bits) - 1;
                    const int v = s.samples[i];
                    stored[i] = (l.photometric == PHOTOMETRIC_MINISWHITE ? range - v : v) * 255 / range;
                }
        }
        // Each expected pixel looks up where it was stored. With the bottom row first, output row
        // 0 comes from stored row 69; with columns reversed, output column 0 comes from stored
        // column 36. Orientations that swap rows and columns would also swap the sizes and are not
        // handled by this mapping.
        const bool flipRows = l.orientation == ORIENTATION_BOTLEFT || l.orientation == ORIENTATION_BOTRIGHT;
        const bool flipColumns = l.orientation == ORIENTATION_TOPRIGHT || l.orientation == ORIENTATION_BOTRIGHT;
        std::vector<int> expected(stored.size());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                expected[static_cast<std::size_t>(y) * kW + x] =
                    stored[static_cast<std::size_t>(flipRows ? kH - 1 - y : y) * kW + (flipColumns ? kW - 1 - x : x)];

        // Packs stored pixels [x0, x0 + n) of row y (of one plane, or all channels when
        // plane < 0), most significant bits first.
        auto pack = [&](int y, int x0, int n, std::uint8_t *out, int plane = -1) {
            // Inside this lambda stored is the number of samples per pixel in the buffer, and
            // hides the vector of the same name outside. It is 1 when a single plane is written.
            const int stored = plane < 0 ? l.channels : 1;
            // The buffer is reused between calls and the narrow depths are ORed in, so old bits
            // must be cleared first. The length is rounded up to whole bytes: 37 pixels of 1 bit
            // take 5.
            std::memset(out, 0, (static_cast<std::size_t>(n) * l.bits * stored + 7) / 8);
            for (int x = 0; x < n; ++x) {
                for (int k = 0; k < stored; ++k) {
                    const int c = plane < 0 ? k : plane;
                    // Tiles at the right and bottom edges reach past the image: the last column of
                    // tiles covers x 32..47 and the last row y 64..95. Positions outside 37 x 70
                    // are filled with 0 instead of reading beyond the samples.
                    const std::uint16_t v = (x0 + x < kW && y < kH)
                                                ? s.samples[(static_cast<std::size_t>(y) * kW + x0 + x) * l.channels + c]
                                                : 0;
                    // at counts samples from the start of the buffer. For 2-bit samples at = 5
                    // starts at bit 10, which is byte 1 with a left shift of 8 - 2 - 2 = 4.
                    const std::size_t at = static_cast<std::size_t>(x) * stored + k;
                    if (l.bits == 16) std::memcpy(out + 2 * at, &v, 2);  // native order; libtiff records it
                    else if (l.bits == 8) out[at] = static_cast<std::uint8_t>(v);
                    else out[at * l.bits / 8] |= static_cast<std::uint8_t>(v << (8 - l.bits - at * l.bits % 8));
                }
            }
        };
        const std::string path = Path("layout.tif");
        TIFF *t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.channels);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
        TIFFSetField(t, TIFFTAG_ORIENTATION, l.orientation);
        if (l.photometric == PHOTOMETRIC_PALETTE)
            TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries);
        if (l.tiled) {
            // TIFF requires tile sides to be multiples of 16. These give three columns and three
            // rows of tiles, and unequal sides would reveal a swap of width and length.
            const int tw = 16, th = 32;
            TIFFSetField(t, TIFFTAG_TILEWIDTH, tw);
            TIFFSetField(t, TIFFTAG_TILELENGTH, th);
            // libtiff derives this from the depth, channel count, planar setting and tile width,
            // so those tags must already be set.
            const std::size_t rowBytes = static_cast<std::size_t>(TIFFTileRowSize(t));
            std::vector<std::uint8_t> tile(rowBytes * th);
            for (int ty = 0; ty < kH; ty += th) {
                for (int tx = 0; tx < kW; tx += tw) {
                    // pack is called without a plane and the tile is computed for sample 0, so a
                    // tiled layout has to keep its channels interleaved. The layouts with separate
                    // planes all use strips.
                    for (int y = 0; y < th; ++y) pack(ty + y, tx, tw, tile.data() + rowBytes * y);
                    ASSERT_GE(TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, 0), tile.data(),
                                                   static_cast<tmsize_t>(tile.size())),
                              0);
                }
            }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
            std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(t)));
            // With separate planes the file holds all rows of one channel before the next, and a
            // scanline is one channel wide, which is what pack produces for a plane of 0 or more.
            // Otherwise there is a single pass and -1 asks for all channels together.
            for (int plane = 0; plane < (l.planes ? l.channels : 1); ++plane) {
                for (int y = 0; y < kH; ++y) {
                    pack(y, 0, kW, line.data(), l.planes ? plane : -1);
                    ASSERT_GE(TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y),
                                                static_cast<std::uint16_t>(plane)),
                              0);
                }
            }
        }
        TIFFClose(t);
        ExpectImage(path, kW, kH, expected);
    }
}

// Little-endian TIFF of one strip built byte by byte: (tag, type, value) entries with inline
// values, the strip data after the directory (its offset fills in StripOffsets when 0).
Bytes HandTiff(std::vector<std::array<std::uint32_t, 3>> entries, const Bytes &strip) {
    // TIFF wants directory entries in ascending tag order, and the tag is the first element of
    // each array. Callers may therefore list entries in any order.
    std::sort(entries.begin(), entries.end());
    Bytes b = {'I', 'I', 42, 0};
    Le(b, 8, 4);
    Le(b, static_cast<std::uint32_t>(entries.size()), 2);
    // The strip follows an 8-byte header, a 2-byte count, 12 bytes per entry and a 4-byte link.
    // Eight entries put it at 110, seven at 98.
    const std::uint32_t dataAt = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
    for (const auto &[tag, type, value] : entries) {
        Le(b, tag, 2);
        Le(b, type, 2);
        Le(b, 1, 4);
        // Values are written as four bytes even for the 16-bit type, whose value belongs in the
        // first two; little-endian order puts it there. An explicit non-zero strip offset is kept,
        // which lets a test point outside the file.
        Le(b, tag == TIFFTAG_STRIPOFFSETS && value == 0 ? dataAt : value, 4);
    }
    // An offset of 0 ends the chain of directories, so the file holds one image.
    Le(b, 0, 4);
    b.insert(b.end(), strip.begin(), strip.end());
    return b;
}

// Files of a hundred bytes or so whose strips declare far more pixel data than they could
// hold (as found by fuzzing, where decoding them took tens of seconds) are refused before
// anything is decoded; the same builder makes a small file that reads correctly.
TEST_F(ImageFiles, TiffDeclaringMoreDataThanItHoldsIsRefused) {
    // These are the TIFF codes for 16-bit and 32-bit entry types.
    constexpr std::uint32_t kShort = 3, kLong = 4;
    // byteCount and offset are what the directory claims, independent of the strip really appended
    // by HandTiff. Without a rows-per-strip entry the whole image counts as one strip.
    auto image = [&](std::uint32_t w, std::uint32_t h, std::uint32_t spp, std::uint32_t compression,
                     std::uint32_t byteCount, std::uint32_t offset, bool photometric) {
        std::vector<std::array<std::uint32_t, 3>> e = {
            {TIFFTAG_IMAGEWIDTH, kLong, w},       {TIFFTAG_IMAGELENGTH, kLong, h},
            {TIFFTAG_BITSPERSAMPLE, kShort, 8},   {TIFFTAG_COMPRESSION, kShort, compression},
            {TIFFTAG_SAMPLESPERPIXEL, kShort, spp}, {TIFFTAG_STRIPOFFSETS, kLong, offset},
            {TIFFTAG_STRIPBYTECOUNTS, kLong, byteCount}};
        if (photometric) e.push_back({TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISBLACK});
        return e;
    };
    const Bytes packbits = {0x81, 0x3e};  // one byte repeated 128 times
    const Bytes deflate = {0x78, 0x9c, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00};
    struct Case {
        const char *name;
        Bytes file;
        const char *says;
    };
    // Each entry is refused for its own reason, and says is the part of the message that proves
    // it. In the uncompressed megapixel the declared count of 1000000 agrees with the dimensions,
    // so only the real file length contradicts it. The RGB case would need 82123065 bytes from a
    // PackBits pair that yields 128.
    const Case cases[] = {
        {"1539 samples per pixel", HandTiff(image(9, 14848, 1539, COMPRESSION_PACKBITS, 2, 0, false), packbits), "samples"},
        {"27 megapixels of RGB from two PackBits bytes",
         HandTiff(image(2313, 11835, 3, COMPRESSION_PACKBITS, 2, 0, false), packbits), "more pixel data"},
        {"a megapixel of uncompressed grey in ten bytes",
         HandTiff(image(1000, 1000, 1, COMPRESSION_NONE, 1000000, 0, true), Bytes(10, 7)), "more pixel data"},
        {"16 megapixels from eight deflate bytes",
         HandTiff(image(4000, 4000, 1, COMPRESSION_ADOBE_DEFLATE, 8, 0, true), deflate), "more pixel data"},
        {"strip beyond the end of the file",
         HandTiff(image(16, 16, 1, COMPRESSION_NONE, 256, 100000, true), Bytes(16, 7)), "more pixel data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 300u);
        GreyImage decoded;
        std::string error;
        EXPECT_FALSE(DecodeImage(c.file, decoded, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    const Bytes pixels = {0, 50, 100, 150, 200, 250};
    // Shows that the builder makes readable files, so the refusals above come from the changed
    // numbers and not from a malformed directory.
    const Bytes good = HandTiff(image(3, 2, 1, COMPRESSION_NONE, 6, 0, true), pixels);
    GreyImage decoded;
    std::string error;
    ASSERT_TRUE(DecodeImage(good, decoded, error)) << error;
    EXPECT_EQ(decoded.width, 3);
    EXPECT_EQ(decoded.height, 2);
    EXPECT_EQ(decoded.pixels, pixels);
    // 128 pixels from two bytes is the highest ratio PackBits can reach, so a limit on declared
    // data must still let this file through.
    const Bytes packed = HandTiff(image(128, 1, 1, COMPRESSION_PACKBITS, 2, 0, true), packbits);
    ASSERT_TRUE(DecodeImage(packed, decoded, error)) << error;
    EXPECT_EQ(decoded.pixels, Bytes(128, 0x3e));
}
#endif

// A valid file of every format, in memory.
std::vector<std::pair<std::string, Bytes>> ValidFiles(const std::string &dir) {
    std::vector<std::pair<std::string, Bytes>> files;
    const SampleImage grey = Pattern(kW, kH, 1, 8, 21), colour16 = Pattern(kW, kH, 3, 16, 22);
    // The names given to the files below are more than labels: the truncation test picks its
    // allowance by comparing them, so renaming one changes what that test accepts.
    files.emplace_back("pgm", MakePnm(grey, false, 255));
    files.emplace_back("ppm16", MakePnm(colour16, false, 65535));
    files.emplace_back("plain", MakePnm(grey, true, 255));
    // 768 values make 256 entries of the same grey 7. The decoded picture is flat, which is enough
    // where only the sizes are checked.
    files.emplace_back("bmp", MakeBmp(grey, 8, std::vector<int>(768, 7), false));
    std::string error;
    Bytes bytes;
#if TAVRIN_HAVE_PNG
    // The PNG and TIFF writers work on paths, so these two formats go through a file in dir and
    // are read back into memory. A failure is added with ADD_FAILURE because the ASSERT macros
    // need a function that returns void.
    const std::string png = dir + "/fuzz.png";
    if (WritePng(png, colour16, error) && ReadFileBytes(png, bytes, error)) files.emplace_back("png", bytes);
    else ADD_FAILURE() << error;
#endif
#if TAVRIN_HAVE_TIFF
    const std::string tif = dir + "/fuzz.tif";
    if (WriteTiff(tif, grey, error) && ReadFileBytes(tif, bytes, error)) files.emplace_back("tiff", bytes);
    else ADD_FAILURE() << error;
#endif
    (void)dir;
    return files;
}

TEST_F(ImageFiles, TruncatedAndDamagedFilesAreRefusedWithoutHarm) {
    const auto files = ValidFiles(dir_.string());
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const auto &[name, full] : files) {
        SCOPED_TRACE(name);
        GreyImage image;
        std::string error;
        // The undamaged file must decode first; otherwise refusing its cuts would prove nothing.
        ASSERT_TRUE(DecodeImage(full, image, error)) << error;
        // Every cut short of the pixel data's end is refused with a message. Exact-size copies
        // let the sanitiser see any read past the end.
        int refused = 0;
        for (std::size_t len = 0; len < full.size(); ++len) {
            const Bytes cut(full.begin(), full.begin() + static_cast<long>(len));
            GreyImage out;
            std::string why;
            if (!DecodeImage(cut, out, why)) {
                ++refused;
                ASSERT_FALSE(why.empty());
            } else {
                ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height);
            }
        }
        // A cut may lose only what the pixels do not need: the white space and last digits of
        // a plain PNM, the closing IEND chunk of a PNG, the next-directory offset that ends
        // the directory libtiff writes after the pixels.
        const int mayAccept = name == "plain" ? 3 : name == "png" ? 12 : name == "tiff" ? 4 : 0;
        // Limits how many cuts may succeed, not which ones. If a plain file ends in 123 and a
        // space, losing the space, one digit or two digits still leaves a number to read, which
        // makes 3. The PNG's closing chunk is 12 bytes: length, type and checksum.
        EXPECT_GE(refused, static_cast<int>(full.size()) - mayAccept) << "of " << full.size() << " cuts";
        // Random damage: any answer, never a crash; accepted images have consistent sizes.
        for (int trial = 0; trial < 300; ++trial) {
            // Every trial starts again from the intact file, so damage does not pile up. Between 1
            // and 6 bytes are drawn, depending on trial % 6; a draw may hit the same position
            // twice or put back the old value, so an accepted image is a legitimate result.
            Bytes bad = full;
            for (int k = 0; k < 1 + trial % 6; ++k)
                bad[std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng)] = static_cast<std::uint8_t>(byte(rng));
            GreyImage out;
            std::string why;
            if (DecodeImage(bad, out, why)) {
                ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(out.width) * out.height);
            } else {
                ASSERT_FALSE(why.empty());
            }
        }
    }
}

// Reads four bytes with the highest first, the order PNG uses. Its only caller is in the PNG
// block, hence the attribute for builds without it.
[[maybe_unused]] std::uint32_t Be32(const std::uint8_t *p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

TEST_F(ImageFiles, AbsurdSizesAreRefusedFromTheHeader) {
    GreyImage image;
    std::string error;
    // PNM and BMP with huge sides.
    const std::string pgm = "P5\n100000 100000\n255\n";
    // Only the header is passed and no pixels follow. Expecting the size message, and not just a
    // refusal, shows that the dimensions are judged before the missing data is noticed.
    EXPECT_FALSE(DecodeImage(Bytes(pgm.begin(), pgm.end()), image, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    const std::string wide = "P5\n16000 16000\n255\n";  // each side allowed, the product is not
    EXPECT_FALSE(DecodeImage(Bytes(wide.begin(), wide.end()), image, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    Bytes bmp = MakeBmp(Pattern(4, 4, 3, 8, 1), 24, {}, false);
    // Byte 18 is the width field: 14 bytes of file header and the 4-byte header size come before
    // it. It is little-endian, so the 0x7F goes last.
    for (int i = 0; i < 4; ++i) bmp[18 + i] = i == 3 ? 0x7F : 0xFF;  // width 2^31 - 1
    EXPECT_FALSE(DecodeImage(bmp, image, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    // This value has no positive counterpart in 32 bits, so a reader cannot simply negate it. Only
    // the refusal is checked, not its wording.
    bmp[18] = 0, bmp[19] = 0, bmp[20] = 0, bmp[21] = 0x80;  // width -2^31
    EXPECT_FALSE(DecodeImage(bmp, image, error));

#if TAVRIN_HAVE_PNG
    // A PNG whose header announces 30000 x 30000 pixels, with a correct CRC.
    ASSERT_TRUE(WritePng(Path("small.png"), Pattern(3, 3, 1, 8, 1), error)) << error;
    Bytes png;
    ASSERT_TRUE(ReadFileBytes(Path("small.png"), png, error));
    ASSERT_EQ(std::memcmp(&png[12], "IHDR", 4), 0);
    // The 8-byte signature, the 4-byte length and the 4-byte chunk type put the width at 16 and
    // the height at 20. Both are big-endian, and 0x7530 is 30000.
    for (int at : {16, 20}) png[at] = 0, png[at + 1] = 0, png[at + 2] = 0x75, png[at + 3] = 0x30;
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored right after them at 29. Without renewing it the file could be refused for a bad
    // checksum before its size mattered.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &png[12], 17));
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(Be32(&png[29]), crc);
    EXPECT_FALSE(DecodeImage(png, image, error));
    EXPECT_NE(error.find("Invalid IHDR"), std::string::npos) << error;  // libpng: beyond our limit
#endif
#if TAVRIN_HAVE_TIFF

    // A TIFF directory announcing 100000 x 100000 pixels.
    TIFF *t = TIFFOpen(Path("huge.tif").c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 100000);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 100000);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // One row per strip lets a single scanline of 100000 bytes complete a strip, so the file
    // announces the full size while only its first row is ever written.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<std::uint8_t> line(100000, 255);
    ASSERT_GE(TIFFWriteScanline(t, line.data(), 0, 0), 0);
    TIFFClose(t);
    EXPECT_FALSE(ReadImage(Path("huge.tif"), image, error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
#endif
}

TEST_F(ImageFiles, UnknownMissingAndEmptyFilesGiveClearErrors) {
    Put("empty", {});
    Put("text", {'h', 'e', 'l', 'l', 'o'});
    // A proper one-row P4 bitmap: it carries a PNM signature but is neither a grey nor a colour
    // kind, so it gets a more specific message than the plain text does.
    Put("bitmap", {'P', '4', '\n', '8', ' ', '1', '\n', 0});
    struct Case {
        std::string path, says;
    };
    const Case cases[] = {{Path("empty"), "empty"},
                          {Path("text"), "unsupported image format"},
                          {Path("bitmap"), "not a PGM"},
                          {Path("missing"), "cannot open"}};
    for (const Case &c : cases) {
        GreyImage image;
        std::string error;
        EXPECT_FALSE(ReadImage(c.path, image, error)) << c.path;
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with the path.
        EXPECT_EQ(error.rfind(c.path, 0), 0u) << error;  // the message names the file
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A real fingerprint survives every format the tools write, pixel for pixel.
TEST_F(ImageFiles, RealImageSurvivesEveryFormat) {
    TAVRIN_REQUIRE_DATA();
    const auto sets = test::FingerDataSets();
    ASSERT_FALSE(sets.empty());
    const auto images = test::ListDataSet(sets.front());
    ASSERT_FALSE(images.empty());
    const GreyImage real = test::LoadImageOrFail(images.front().path);
    ASSERT_GT(real.width, 0);
    // channels and bits are left at their defaults. The sample count and the 8-bit BMP below fit
    // only one channel of 8 bits, so a change of those defaults would break this test.
    SampleImage s;
    s.width = real.width;
    s.height = real.height;
    s.samples.assign(real.pixels.begin(), real.pixels.end());
    std::vector<int> expected(real.pixels.begin(), real.pixels.end());
    std::string error;
    std::vector<std::string> names = {"real.bmp"};
    std::vector<int> greyPalette;
    // A palette with entry i equal to (i, i, i) leaves the grey unchanged, as the three weights
    // add up to 1000 / 1000. Each index therefore reads back as itself and the original pixels
    // serve as the expectation.
    for (int i = 0; i < 256; ++i) greyPalette.insert(greyPalette.end(), {i, i, i});
    Put("real.bmp", MakeBmp(s, 8, greyPalette, false));
#if TAVRIN_HAVE_PNG
    ASSERT_TRUE(WritePng(Path("real.png"), s, error)) << error;
    names.push_back("real.png");
#endif
#if TAVRIN_HAVE_TIFF
    ASSERT_TRUE(WriteTiff(Path("real.tif"), s, error)) << error;
    names.push_back("real.tif");
#endif
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ExpectImage(Path(name), real.width, real.height, expected);
    }
}

}  // namespace
}  // namespace tavrin::io
