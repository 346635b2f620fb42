// tavrin segment: cuts the fingers of a two-finger image out as upright images, and on request
// writes the working images of every stage.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Command.h"
#include "imageio/ImageFile.h"
#include "segment/SegmentFingers.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "segment IMAGE --size WxH -o PREFIX [--dump-stages DIR]";

// The size is two numbers joined by x, as in 300x400. sscanf does not count %n in its result, so
// success is 2, and consumed must then equal the text's length: 300x400mm stops after 7 of 9
// characters and is refused. Zero and negative sides are refused as well.
bool ParseSize(const std::string &text, int &w, int &h) {
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%dx%d%n", &w, &h, &consumed) != 2) return false;
    return consumed == static_cast<int>(text.size()) && w > 0 && h > 0;
}

const char *ResultText(int result) {
    switch (result) {
        case kSegmentOneFinger: return "one finger";
        case kSegmentTwoFingers: return "two fingers";
        case kSegmentTooMany: return "more than two finger regions";
        case kSegmentNoFinger: return "no finger";
        case kSegmentRefused: return "refused: the image is empty or too large";
        default: return "out of memory";
    }
}

// The eight placement values are read as four consecutive pairs in the order top left, top right,
// bottom left, bottom right.
void PrintPlacement(int index, const FingerTarget &t) {
    const std::int32_t *p = t.placement;
    std::printf("finger %d placement: top left (%d, %d) top right (%d, %d) bottom left (%d, %d) bottom right (%d, %d)\n",
                index, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
}

int RunSegment(const Args &argsIn) {
    Args args = argsIn;
    std::string size, prefix, dumpDir;
    const bool haveSize = TakeOption(args, "--size", size);
    const bool havePrefix = TakeOption(args, "-o", prefix);
    const bool dumpStages = TakeOption(args, "--dump-stages", dumpDir);
    int tw = 0, th = 0;
    if (!haveSize || !havePrefix || args.size() != 1 || !ParseSize(size, tw, th) || (dumpStages && dumpDir.empty()))
        return Usage(kUsage);

    io::GreyImage image;
    std::string error;
    if (!io::ReadImage(args[0], image, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitUsage;
    }

    if (dumpStages) {
        std::error_code ec;
        std::filesystem::create_directories(dumpDir, ec);
        if (ec) {
            std::fprintf(stderr, "tavrin: cannot create %s: %s\n", dumpDir.c_str(), ec.message().c_str());
            return kExitFailure;
        }
    }

    // The buffers are sized from the effective sides, while the targets carry the requested ones
    // and the capacity beside the pointer. Both vectors must stay alive and keep their size until
    // the finger images are written, because the targets point into them.
    const int w = EffectiveTargetSide(tw), h = EffectiveTargetSide(th);
    std::vector<std::uint8_t> pixels1(static_cast<std::size_t>(w) * h), pixels2(pixels1.size());
    FingerTarget first{pixels1.data(), pixels1.size(), tw, th, {}};
    FingerTarget second{pixels2.data(), pixels2.size(), tw, th, {}};

    bool dumpFailed = false;
    // Only the first failed write is printed, so a full disk does not repeat the message for every
    // stage. Segmentation goes on regardless, and dumpFailed turns the final exit code into a
    // failure.
    const SegmentObserver dump = [&](std::string_view stage, ConstByteMap map) {
        const std::string path = dumpDir + "/" + std::string(stage) + ".pgm";
        std::string writeError;
        if (!io::WritePgm(path, map.data, map.width, map.height, writeError)) {
            if (!dumpFailed) std::fprintf(stderr, "tavrin: %s\n", writeError.c_str());
            dumpFailed = true;
        }
    };
    const int result = SegmentFingers(ConstByteMap(image.pixels.data(), image.width, image.height), first, second,
                                      dumpDir.empty() ? nullptr : &dump);
    std::printf("result %d (%s)\n", result, ResultText(result));
    // These two results end the command before the placements are printed. No finger and too many
    // fingers still print them; both placements start out as zeros.
    if (result == kSegmentRefused || result == kSegmentNoMemory) return kExitFailure;
    PrintPlacement(1, first);
    PrintPlacement(2, second);

    // The count decides which files appear: with prefix out, two fingers give out_1.pgm and
    // out_2.pgm, one finger only the first. A failed write ends the command at once and leaves an
    // earlier finger's file in place.
    const int count = result == kSegmentTwoFingers ? 2 : result == kSegmentOneFinger ? 1 : 0;
    const FingerTarget *targets[2] = {&first, &second};
    for (int k = 0; k < count; ++k) {
        const std::string path = prefix + "_" + std::to_string(k + 1) + ".pgm";
        if (!io::WritePgm(path, targets[k]->pixels, targets[k]->width, targets[k]->height, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            return kExitFailure;
        }
        std::printf("wrote %s (%dx%d)\n", path.c_str(), targets[k]->width, targets[k]->height);
    }
    // No finger image was written for "no finger" and "too many fingers".
    return dumpFailed || count == 0 ? kExitFailure : kExitOk;
}

}  // namespace
TAVRIN_COMMAND("segment", kUsage, "cut the fingers of a two-finger image out as upright images", RunSegment);
}  // namespace tavrin::cli
