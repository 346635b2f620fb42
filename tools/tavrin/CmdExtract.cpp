// tavrin extract IMAGE [--dump-stages DIR]: runs the extractor on one image and, with
// --dump-stages, writes every stage's map as an image file so that a person can look at it:
// grey maps as PGM, direction maps as short line segments over the prepared image and the
// singular points as marks (PPM).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "Pictures.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"
#include "frame/Finishing.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"
#include "imageio/ImageFile.h"

namespace tavrin::cli {
namespace {

// One pixel's channels in the byte order of the PPM output; Canvas::Dot writes them to three
// consecutive bytes as r, g, b.
struct Colour {
    std::uint8_t r, g, b;
};
constexpr Colour kGreen{40, 200, 40}, kRed{220, 40, 40}, kBlue{60, 110, 255}, kYellow{250, 210, 0};
constexpr Colour kMagenta{230, 40, 230}, kCyan{0, 200, 220};

// Mark colour by point kind: cores red, opposite cores blue, deltas yellow, ridge endings
// green, bifurcations magenta, the reference point cyan.
Colour PointColour(int kind) {
    switch (kind) {
        case 1: return kRed;
        case 2: return kBlue;
        case 4: return kGreen;
        case 5: return kMagenta;
        case 6: return kCyan;
        default: return kYellow;
    }
}

// An RGB picture the size of the processing frame, on which marks are drawn over a faded copy of
// the fingerprint. All drawing goes through Dot, which clips, so Segment and Ring may be given
// centres close to or beyond the edge.
class Canvas {
public:
    Canvas(int w, int h, const std::vector<std::uint8_t> &grey) {
        image_.width = w;
        image_.height = h;
        // Every pixel starts as mid grey. That stays the background when the size of grey does not
        // equal w * h, for example when no grey map has been kept yet.
        image_.pixels.resize(static_cast<std::size_t>(w) * h * 3, 128);
        if (grey.size() == static_cast<std::size_t>(w) * h)
            for (std::size_t i = 0; i < grey.size(); ++i)  // the image, lightened so marks stand out
                image_.pixels[3 * i] = image_.pixels[3 * i + 1] = image_.pixels[3 * i + 2] =
                    static_cast<std::uint8_t>(96 + grey[i] * 5 / 8);
    }
    void Dot(int x, int y, Colour c) {
        // Marks near the border reach outside the picture. Without this test the index below would
        // run into a neighbouring row or past the end of the buffer.
        if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
        std::uint8_t *p = &image_.pixels[(static_cast<std::size_t>(y) * image_.width + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // Segment of the given length centred on (cx, cy) at angle degrees (y downwards).
    void Segment(double cx, double cy, double degrees, double length, Colour c) {
        const double a = degrees * 3.14159265358979 / 180.0;
        const int steps = static_cast<int>(length * 2);
        for (int i = -steps / 2; i <= steps / 2; ++i)
            Dot(static_cast<int>(std::lround(cx + i * 0.5 * std::cos(a))), static_cast<int>(std::lround(cy + i * 0.5 * std::sin(a))), c);
    }
    // Draws two concentric circles, at radius and radius + 1, for a line about two pixels thick.
    // The number of points grows with the radius: 24 per circle for radius 3, 48 for radius 6.
    void Ring(int cx, int cy, int radius, Colour c) {
        for (int k = 0; k < 8 * radius; ++k) {
            const double a = k * 2 * 3.14159265358979 / (8 * radius);
            for (int t = 0; t < 2; ++t)
                Dot(static_cast<int>(std::lround(cx + (radius + t) * std::cos(a))), static_cast<int>(std::lround(cy + (radius + t) * std::sin(a))), c);
        }
    }
    const io::RgbImage &image() const { return image_; }

private:
    io::RgbImage image_;
};

// Writes one numbered picture per reported stage. Direction and point stages are drawn over the
// grey map kept from an earlier stage, so the order in which stages arrive matters. A failed write
// is printed and remembered but does not stop the extraction; the caller asks failed() afterwards.
class StageDumper : public StageObserver {
public:
    explicit StageDumper(std::string dir) : dir_(std::move(dir)) {}

    void OnStage(const StageReport &r) override {
        char prefix[16];
        // The counter is raised before use and padded to two digits, so the first stage gets "01-"
        // and a sorted directory listing shows the stages in the order they ran. It counts every
        // stage, including those whose file could not be written.
        std::snprintf(prefix, sizeof prefix, "%02d-", ++index_);
        const std::string base = (std::filesystem::path(dir_) / (std::string(prefix) + r.name)).string();
        std::string error;
        bool ok = true;
        const int w = r.map.width, h = r.map.height;
        switch (r.kind) {
            case StageMapKind::kGrey:
                // The first grey map serves as background until the stage named "prepared"
                // replaces it; other grey maps leave it alone. The pixels are copied, so the
                // background does not depend on how long the report's map lives. Renaming that
                // stage would silently keep the older background.
                if (background_.empty() || std::string(r.name) == "prepared") {
                    background_.assign(r.map.data, r.map.data + r.map.size());
                    frameWidth_ = w;
                    frameHeight_ = h;
                }
                ok = io::WritePgm(base + ".pgm", r.map.data, w, h, error);
                break;
            case StageMapKind::kReliability:
            case StageMapKind::kBinary:
            case StageMapKind::kSkeleton:
                ok = io::WritePgm(base + ".pgm", r.map.data, w, h, error);
                break;
            case StageMapKind::kMask: {
                std::vector<std::uint8_t> shown(r.map.size());
                for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = r.map[i] == 0 ? 255 : 0;  // fingerprint white
                ok = io::WritePgm(base + ".pgm", shown.data(), w, h, error);
                break;
            }
            // The map holds one value per block, so it is enlarged by cellSize to the scale of the
            // pixel maps. With cellSize 8, output pixel (17, 5) reads block (2, 0).
            case StageMapKind::kRidgePeriod: {
                // One grey square per block: darker for longer periods; 0 (none) white.
                const int cs = r.cellSize;
                std::vector<std::uint8_t> shown(static_cast<std::size_t>(w) * cs * h * cs);
                for (int y = 0; y < h * cs; ++y)
                    for (int x = 0; x < w * cs; ++x) {
                        const int p = r.map.at(x / cs, y / cs);
                        // A period of 9 is shown as 246 and one of 200 as 55; everything above 200
                        // becomes black, which also keeps the subtraction from going below zero.
                        // Zero is tested first, because it means no period and not a very short
                        // one.
                        shown[static_cast<std::size_t>(y) * w * cs + x] =
                            static_cast<std::uint8_t>(p == 0 ? 255 : p > 200 ? 0 : 255 - p);
                    }
                ok = io::WritePgm(base + ".pgm", shown.data(), w * cs, h * cs, error);
                break;
            }
            case StageMapKind::kDirectionCodes:
            case StageMapKind::kDirectionClass: {
                // The canvas takes its size from the kept grey map. If no grey map came first it
                // would be 0 by 0 and Dot would drop every mark.
                Canvas canvas(frameWidth_, frameHeight_, background_);
                const int cs = r.cellSize;
                // Cells of 8 pixels or more each get a segment; smaller ones are thinned out. Cell
                // size 4 gives stride 4 and cell size 1 gives stride 16, both 16 pixels apart. The
                // loops start at half a stride, which centres the samples in their groups.
                // cellSize must be at least 1.
                const int stride = cs >= 8 ? 1 : 16 / cs;  // about one segment per 16 pixels
                for (int y = stride / 2; y < h; y += stride)
                    for (int x = stride / 2; x < w; x += stride) {
                        const int v = r.map.at(x, y);
                        double degrees;
                        Colour colour = kGreen;
                        if (r.kind == StageMapKind::kDirectionClass) {
                            // Eight classes of 22.5 degrees cover the half turn a ridge direction
                            // can take, so class 2 is 45 degrees. Values from 8 upwards carry no
                            // direction and leave the spot empty.
                            if (v >= 8) continue;
                            degrees = v * 22.5;
                        } else {
                            // The low seven bits hold the direction in steps of 1.5 degrees,
                            // 0..119 for 0 to 178.5 degrees; 120 and above mean none. The top bit
                            // is a separate flag that only changes the colour: 0xBC has low bits
                            // 60, so it is drawn at 90 degrees in red.
                            if ((v & 0x7F) >= 120) continue;
                            degrees = (v & 0x7F) * 1.5;
                            if (v & 0x80) colour = kRed;
                        }
                        // Adding 0.5 puts the segment in the middle of its cell. Length 7 fits
                        // within cells 8 pixels wide, and length 12 within the 16 pixel spacing of
                        // the thinned grid, so neighbouring segments stay apart.
                        canvas.Segment((x + 0.5) * cs, (y + 0.5) * cs, degrees, cs >= 8 ? 7 : 12, colour);
                    }
                ok = io::WritePpm(base + ".ppm", canvas.image(), error);
                break;
            }
            case StageMapKind::kPoints: {
                Canvas canvas(frameWidth_, frameHeight_, background_);
                for (int i = 0; i < r.pointCount; ++i) {
                    const StagePoint &p = r.points[i];
                    const Colour c = PointColour(p.kind);
                    // Ridge endings and bifurcations differ from the other kinds in ring size and
                    // in the unit of their direction, and they are left out of the printed list.
                    const bool minutia = p.kind == 4 || p.kind == 5;
                    canvas.Ring(p.column, p.row, minutia ? 3 : 6, c);
                    // A line out of the mark along its direction: minutiae in 128ths of a turn,
                    // singular points in 1.5-degree steps.
                    if (p.direction >= 0) {
                        // A full turn is 360 / 128 = 2.8125 degrees per step for minutiae, so
                        // direction 32 is 90 degrees and points down the picture. A singular point
                        // reaches the same angle with direction 60.
                        const double a = minutia ? p.direction * 2.8125 : p.direction * 1.5;
                        const double reach = minutia ? 7 : 14;
                        // The segment is centred reach pixels away from the point, so it starts at
                        // about the ring and leads outwards. For a minutia it is 9 long and
                        // centred at 7, covering 2.5 to 11.5 pixels from the point; for the others
                        // it covers 6 to 22.
                        canvas.Segment(p.column + reach * std::cos(a * 3.14159265358979 / 180),
                                       p.row + reach * std::sin(a * 3.14159265358979 / 180), a, reach + 2, c);
                    }
                    if (!minutia) std::printf("  %s: (%d, %d) kind %d direction %d\n", r.name, p.column, p.row, p.kind, p.direction);
                }
                ok = io::WritePpm(base + ".ppm", canvas.image(), error);
                break;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            failed_ = true;
        }
    }
    bool failed() const { return failed_; }

private:
    std::string dir_;
    int index_ = 0;
    // Grey map and frame size kept by OnStage for the later drawings. The three are set together,
    // since Canvas uses the pixels only when their number matches the size.
    std::vector<std::uint8_t> background_;
    int frameWidth_ = 0, frameHeight_ = 0;
    bool failed_ = false;
};

constexpr const char *kUsage =
    "extract IMAGE [--format iso|ansi|400|600] [--finger N] [-o FILE] [--dump-stages DIR] [--overlay FILE.png]";

// Checks all arguments, reads the image, runs one extraction with the wanted observers, and then
// writes the overlay and the output file if asked. Wrong arguments, unreadable images and refused
// sizes give kExitUsage; failures after that give kExitFailure.
int RunExtract(const Args &argsIn) {
    Args args = argsIn;
    std::string dumpDir, format = "600", outFile, fingerText = "0";
    const bool dump = TakeOption(args, "--dump-stages", dumpDir);
    std::string overlayPath;
    const bool overlay = TakeOption(args, "--overlay", overlayPath);
    TakeOption(args, "--format", format);
    TakeOption(args, "-o", outFile);
    TakeOption(args, "--finger", fingerText);
    const int finger = std::atoi(fingerText.c_str());
    const bool known = format == "iso" || format == "ansi" || format == "400" || format == "600";
    // Once the options are taken out, exactly the image path must remain, so an unknown option is
    // caught here as a surplus argument. The finger is limited to 0..255 because it is stored in
    // one byte of the record.
    if (args.size() != 1 || (dump && dumpDir.empty()) || !known || finger < 0 || finger > 255) return Usage(kUsage);
    // Both overlay conditions are tested before the image is read, so an impossible request ends
    // without creating the dump directory or any file.
    if (overlay && !PicturesAvailable()) {
        std::fprintf(stderr, "tavrin: --overlay: %s\n", kNoPictures);
        return kExitUsage;
    }
    if (overlay && !PictureFormatKnown(overlayPath)) {
        std::fprintf(stderr, "tavrin: --overlay: %s: the picture must be a .png or .svg file\n", overlayPath.c_str());
        return kExitUsage;
    }

    io::GreyImage image;
    std::string error;
    if (!io::ReadImage(args[0], image, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitUsage;
    }
    if (dump) {
        std::error_code ec;
        std::filesystem::create_directories(dumpDir, ec);
        if (ec) {
            std::fprintf(stderr, "tavrin: cannot create %s: %s\n", dumpDir.c_str(), ec.message().c_str());
            return kExitFailure;
        }
    }

    // A state of its own: the command never touches the library's configured extractor.
    ExtractorState state;
    // Only format 400 asks for the smaller capacity. The iso and ansi records are converted from
    // the 600 layout.
    const int capacity = format == "400" ? 400 : 600;
    if (ConfigureExtractor(state, image.width, image.height, 500, capacity) != kConfigureOk) {
        std::fprintf(stderr, "tavrin: image size %d x %d not accepted\n", image.width, image.height);
        return kExitUsage;
    }
    StageDumper dumper(dumpDir);
    ForegroundKeeper foreground(dump ? &dumper : nullptr);  // the outline of the overlay
    // RunExtraction takes a single observer. With an overlay the keeper occupies that place, and
    // the dumper is reached only through the pointer given to the keeper above. The cast gives
    // both branches a common pointer type, which two unrelated observer classes lack.
    StageObserver *observer = overlay ? static_cast<StageObserver *>(&foreground) : dump ? &dumper : nullptr;
    // templateSize is read from the state, so the buffer can be allocated only after
    // ConfigureExtractor has succeeded.
    std::vector<std::uint8_t> featureTemplate(static_cast<std::size_t>(state.templateSize));
    std::int32_t length = 0;
    const std::int32_t result = RunExtraction(state, image.pixels.data(), featureTemplate.data(), &length, observer);
    const SingularPoints &s = state.singularPoints;
    std::printf("%s: %d x %d, padded %d x %d, result %d\n", args[0].c_str(), image.width, image.height,
                state.geometry.paddedWidth, state.geometry.paddedHeight, result);
    std::printf("core (%d, %d) direction %d, opposite core (%d, %d), deltas (%d, %d) (%d, %d)\n", s.coreColumn,
                s.coreRow, s.coreDirection, s.oppositeCoreColumn, s.oppositeCoreRow, s.leftDeltaColumn, s.leftDeltaRow,
                s.rightDeltaColumn, s.rightDeltaRow);
    // The geometry and singular points are printed even for a failed extraction, as they help to
    // see why it failed. A stage map that could not be written ends the command here, before any
    // template or overlay is written. Without --dump-stages the dumper is never called and
    // failed() stays false.
    if (dump && dumper.failed()) return kExitFailure;
    if (result != kExtractOk) {
        std::fprintf(stderr, "tavrin: no template could be extracted (result %d)\n", result);
        return kExitFailure;
    }
    std::printf("template: %d minutiae, %d bytes\n", featureTemplate[kOffCount], length);
    if (overlay) {
        FingerPicture picture;
        picture.width = image.width;
        picture.height = image.height;
        picture.pixels = image.pixels;
        picture.minutiae = TemplateMinutiae(featureTemplate.data());
        picture.name = args[0];
        // The picture has the size of the original image while the extractor works on a padded
        // frame, so the left and top padding are passed along to relate the two.
        foreground.Fill(picture, state.geometry.padLeft, state.geometry.padTop);
        // Only endings are counted; the bifurcations are the remainder. Twelve minutiae with seven
        // endings give "12 minutiae: 7 ridge endings, 5 bifurcations".
        const auto endings = std::count_if(picture.minutiae.begin(), picture.minutiae.end(), [](const PictureMinutia &m) { return m.ending; });
        const std::string caption = std::to_string(picture.minutiae.size()) + " minutiae: " + std::to_string(endings) +
                                    " ridge endings, " + std::to_string(picture.minutiae.size() - static_cast<std::size_t>(endings)) +
                                    " bifurcations";
        if (!DrawTemplatePicture(overlayPath, picture, caption, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            return kExitFailure;
        }
        std::printf("wrote %s\n", overlayPath.c_str());
    }
    if (outFile.empty()) return kExitOk;

    // For formats 400 and 600 these bytes are the output, cut to the length the extraction
    // reported instead of the full buffer. For iso and ansi they are replaced below.
    std::vector<std::uint8_t> bytes(featureTemplate.begin(), featureTemplate.begin() + length);
    if (format == "iso" || format == "ansi") {
        const RateImageFn rate = ProcessingFinishing().rate;
        RecordView view;
        // The rating function may be absent, and the record then carries quality 0.
        view.quality = static_cast<std::uint8_t>(rate ? rate(image.width, image.height, image.pixels.data(), featureTemplate.data()) : 0);
        view.fingerPosition = static_cast<std::uint8_t>(finger);
        view.width = static_cast<std::uint16_t>(image.width);
        view.height = static_cast<std::uint16_t>(image.height);
        std::vector<std::uint8_t> record(kMaxRecordType1Bytes);
        const std::span<const std::uint8_t> t(featureTemplate.data(), static_cast<std::size_t>(length));
        // The writers return the number of bytes used, or 0 when no record could be made. The
        // record buffer has the maximum size, so only its first n bytes go to the file.
        const std::size_t n = format == "ansi" ? WriteRecordType0(view, t, record) : WriteRecordType1(view, t, record);
        if (n == 0) {
            std::fprintf(stderr, "tavrin: the template could not be written as %s\n", format.c_str());
            return kExitFailure;
        }
        bytes.assign(record.begin(), record.begin() + static_cast<long>(n));
    }
    if (!io::WriteFileBytes(outFile, bytes.data(), bytes.size(), error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitFailure;
    }
    std::printf("wrote %s (%zu bytes, %s)\n", outFile.c_str(), bytes.size(), format.c_str());
    return kExitOk;
}

}  // namespace
TAVRIN_COMMAND("extract", kUsage,
               "extract a template from an image (-o writes it); --dump-stages writes every stage's map as an image",
               RunExtract);
}  // namespace tavrin::cli
