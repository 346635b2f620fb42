// tavrin quality IMAGE... [--dump-stages DIR]: extracts a template from every image and
// prints its quality rating 0..99; with --dump-stages, the rating's maps of every image go
// to DIR as PGM files (<image>-NN-<stage>.pgm, numbered <k>-<image>-... for several images)
// and its singular points are listed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"
#include "imageio/ImageFile.h"
#include "quality/RateImageQuality.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {
namespace {

// Writes every reported map as a grey image: direction codes as 2 grey levels per code
// (masked and undefined white), ridge periods darker for longer periods.
class QualityDumper : public StageObserver {
public:
    QualityDumper(std::string dir, std::string stem) : dir_(std::move(dir)), stem_(std::move(stem)) {}

    void OnStage(const StageReport &r) override {
        if (r.kind == StageMapKind::kPoints) {
            for (int i = 0; i < r.pointCount; ++i)
                std::printf("%s: %s (%d, %d) kind %d\n", stem_.c_str(), r.name, r.points[i].column, r.points[i].row,
                            r.points[i].kind);
            return;
        }
        if (r.map.empty()) return;
        std::vector<std::uint8_t> shown(r.map.data, r.map.data + r.map.size());
        for (std::uint8_t &v : shown) {
            if (r.kind == StageMapKind::kDirectionCodes) v = v < 120 ? static_cast<std::uint8_t>(2 * v) : 255;
            else if (r.kind == StageMapKind::kRidgePeriod) v = static_cast<std::uint8_t>(v == 0 ? 255 : v > 200 ? 0 : 255 - v);
        }
        char name[64];
        std::snprintf(name, sizeof name, "-%02d-", ++index_);
        const std::string path = (std::filesystem::path(dir_) / (stem_ + name + r.name + ".pgm")).string();
        std::string error;
        if (!io::WritePgm(path, shown.data(), r.map.width, r.map.height, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            failed_ = true;
        }
    }
    bool failed() const { return failed_; }

private:
    std::string dir_, stem_;
    int index_ = 0;
    bool failed_ = false;
};

constexpr const char *kUsage = "quality IMAGE... [--dump-stages DIR]";

int RunQuality(const Args &argsIn) {
    Args args = argsIn;
    std::string dumpDir;
    const bool dump = TakeOption(args, "--dump-stages", dumpDir);
    if (args.empty() || (dump && dumpDir.empty())) return Usage(kUsage);
    if (dump) {
        std::error_code ec;
        std::filesystem::create_directories(dumpDir, ec);
        if (ec) {
            std::fprintf(stderr, "tavrin: cannot create %s: %s\n", dumpDir.c_str(), ec.message().c_str());
            return kExitFailure;
        }
    }
    int exit = kExitOk;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string &file = args[index];
        io::GreyImage image;
        std::string error;
        if (!io::ReadImage(file, image, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            exit = kExitUsage;
            continue;
        }
        // A state of its own: the command never touches the library's configured extractor.
        ExtractorState state;
        std::vector<std::uint8_t> featureTemplate;
        std::int32_t result = -1;
        if (ConfigureExtractor(state, image.width, image.height, 500, 600) == kConfigureOk) {
            featureTemplate.assign(static_cast<std::size_t>(state.templateSize), 0);
            std::int32_t length = 0;
            result = RunExtraction(state, image.pixels.data(), featureTemplate.data(), &length);
        }
        const bool extracted = result == kExtractOk;
        // Several images may share a file name (one per data set): their maps are numbered.
        const std::string stem = std::filesystem::path(file).stem().string();
        QualityDumper dumper(dumpDir, args.size() > 1 ? std::to_string(index + 1) + "-" + stem : stem);
        const int quality = RateImageQuality(image.width, image.height, image.pixels.data(),
                                             extracted ? featureTemplate.data() : nullptr, dump ? &dumper : nullptr);
        if (extracted)
            std::printf("%s: quality %d (%d minutiae)\n", file.c_str(), quality, featureTemplate[kOffCount]);
        else
            std::printf("%s: quality %d (no template: extraction result %d, rated without minutiae)\n", file.c_str(),
                        quality, result);
        if (dump && dumper.failed()) exit = kExitFailure;
    }
    return exit;
}

TAVRIN_COMMAND("quality", kUsage, "rate the quality 0..99 of fingerprint images (extracting each template first); --dump-stages writes the rating's maps", RunQuality);

}  // namespace
}  // namespace tavrin::cli
