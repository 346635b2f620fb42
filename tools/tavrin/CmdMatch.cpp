// tavrin match [--level L] [--pairs] [--two-finger] [--json] A B: compares two fingerprints,
// each given as an image file or as a template file (FeatureTemplate, ANSI INCITS 378 or
// ISO/IEC 19794-2 record), through the public interface: Tavrin_Process for images, then
// Tavrin_CompareTwo. Prints the score, the pair count and the decision at every level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "Pictures.h"
#include "TemplateFiles.h"
#include "frame/ScanContext.h"
#include "imageio/ImageFile.h"
#include "match/CompareTemplates.h"
#include "tavrin.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "match [--level L] [--pairs] [--two-finger] [--json] [--overlay FILE.png] A B";
constexpr int kDefaultLevel = 5;

// One side of the comparison in two forms. type describes bytes, which go to the public interface;
// internal goes to the internal comparison and the overlay. A loader must set all of them
// together, or the two comparisons would work on different data.
struct Input {
    std::string path;
    std::uint32_t type = TAVRIN_TEMPLATE_FEATURE600;
    std::vector<std::uint8_t> bytes;     // the template in its own format
    std::vector<std::uint8_t> internal;  // the same as a FeatureTemplate, for --pairs / --two-finger
    bool fromImage = false;
};

// Touches the input only after the file has been read successfully, so after a failure Load can go
// on to try the same input as an image.
bool LoadTemplate(Input &in, std::string &error) {
    TemplateFile file;
    if (!ReadTemplateFile(in.path, file, error)) return false;
    in.type = file.type;
    in.bytes = std::move(file.bytes);
    in.internal = std::move(file.internal);
    return true;
}

// Images go through Tavrin_Process into a FeatureTemplate (600-byte layout).
bool LoadImageTemplate(TAVRIN_HANDLE h, Input &in, std::string &error) {
    io::GreyImage image;
    if (!io::ReadImage(in.path, image, error)) return false;
    // The scan only points at the pixels, so image has to stay alive until Tavrin_Process returns.
    ScanImage scan{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height), TAVRIN_IMAGE_FLAT,
                   image.pixels.data()};
    ProcessParams params{TAVRIN_TEMPLATE_FEATURE600, {0, 0}};
    TemplateSet set{};
    const std::uint32_t r = Tavrin_Process(h, &params, &scan, &set, nullptr);
    if (r != TAVRIN_OK || set.Count < 1) {
        error = in.path + ": no template could be extracted (result " + std::to_string(r) + ")";
        return false;
    }
    // The entry's data is copied before Tavrin_FreeTemplates gives the set back; in keeps its own
    // bytes and does not depend on the handle later.
    in.bytes.assign(set.Entries[0].Data, set.Entries[0].Data + set.Entries[0].Size);
    Tavrin_FreeTemplates(h, &set);
    in.type = TAVRIN_TEMPLATE_FEATURE600;
    in.internal = in.bytes;
    // The internal form is filled with zeros up to the maximum template size, because it is handed
    // on as a bare pointer without a length. bytes keeps the true size for the public interface.
    in.internal.resize(kMaxTemplateBytes, 0);
    in.fromImage = true;
    return true;
}

// A file is a template when it reads as one; anything else is tried as an image.
bool Load(TAVRIN_HANDLE h, Input &in, std::string &error) {
    // A file that cannot be read at all is reported once, not once per way of reading it.
    if (std::vector<std::uint8_t> bytes; !io::ReadFileBytes(in.path, bytes, error)) return false;
    // Kept aside, since failing to read as a template is normal for an image and matters only if
    // the image attempt fails too.
    std::string templateError;
    if (LoadTemplate(in, templateError)) return true;
    std::string imageError;
    if (LoadImageTemplate(h, in, imageError)) return true;
    // If the file did decode as an image but gave no template, only that message is useful.
    // Otherwise both reasons are joined with a semicolon. The search depends on the wording in
    // LoadImageTemplate, so the two must be changed together.
    error = imageError.find("no template") != std::string::npos ? imageError : templateError + "; " + imageError;
    return false;
}

const char *TypeName(std::uint32_t type) { return TemplateTypeName(type); }

void PrintPairs(const MatchedPairs &list, int pairCount, bool json) {
    // The list has room for a fixed number of pairs while pairCount may be larger, so the loops
    // must stop at the smaller of the two. The text form states how many were left out.
    const int listed = pairCount < MatcherParams::kMaxListedPairs ? pairCount : MatcherParams::kMaxListedPairs;
    if (json) {
        // Begins with a comma because it continues an object the caller has opened; the caller
        // must also close it.
        std::printf(",\n  \"pairs\": [");
        for (int p = 0; p < listed; ++p)
            std::printf("%s[%d, %d, %d, %d]", p ? ", " : "", list.aColumn[p], list.aRow[p], list.bColumn[p], list.bRow[p]);
        std::printf("]");
        return;
    }
    std::printf("\n   #    A column  A row    B column  B row\n");
    for (int p = 0; p < listed; ++p)
        std::printf("%4d    %8d %6d    %8d %6d\n", p, list.aColumn[p], list.aRow[p], list.bColumn[p], list.bRow[p]);
    if (pairCount > listed) std::printf("(%d more pairs are not listed)\n", pairCount - listed);
}

// Loads both inputs, asks the public interface for a decision at every level, and runs the
// internal comparison only when its results are wanted. The exit code carries the decision at the
// chosen level, so scripts need not parse the output.
int RunMatch(const Args &argsIn) {
    Args args = argsIn;
    const bool showPairs = TakeFlag(args, "--pairs");
    const bool twoFinger = TakeFlag(args, "--two-finger");
    const bool json = TakeFlag(args, "--json");
    std::string overlayPath;
    const bool overlay = TakeOption(args, "--overlay", overlayPath);
    std::string levelText;
    int level = kDefaultLevel;
    if (TakeOption(args, "--level", levelText)) {
        char *end = nullptr;
        const long v = std::strtol(levelText.c_str(), &end, 10);
        // The whole text must be a number: "5x" leaves end at the x and is refused. An empty text
        // converts to 0 and fails the lower bound.
        if (!end || *end || v < 1 || v > kSecurityLevels) return Usage(kUsage);
        level = static_cast<int>(v);
    }
    if (args.size() != 2) return Usage(kUsage);
    if (overlay && !PicturesAvailable()) {
        std::fprintf(stderr, "tavrin: --overlay: %s\n", kNoPictures);
        return kExitUsage;
    }
    if (overlay && !PictureFormatKnown(overlayPath)) {
        std::fprintf(stderr, "tavrin: --overlay: %s: the picture must be a .png or .svg file\n", overlayPath.c_str());
        return kExitUsage;
    }

    TAVRIN_HANDLE h = nullptr;
    if (Tavrin_Init(&h) != TAVRIN_OK) return kExitFailure;
    Input in[2];
    in[0].path = args[0];
    in[1].path = args[1];
    std::string error;
    // The second input is not loaded if the first fails, so error holds the message for one file.
    // The handle is released on this path too.
    if (!Load(h, in[0], error) || !Load(h, in[1], error)) {
        Tavrin_Terminate(&h);
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitUsage;
    }

    // The decision at every level, each as the library takes it.
    TemplateEntry a{0, static_cast<std::uint32_t>(in[0].bytes.size()), in[0].bytes.data()};
    TemplateEntry b{0, static_cast<std::uint32_t>(in[1].bytes.size()), in[1].bytes.data()};
    // One element more than there are levels, so that it can be indexed by the level itself;
    // element 0 is unused.
    bool matches[kSecurityLevels + 1] = {};
    std::uint32_t score = 0, pairs = 0;
    for (int l = 1; l <= kSecurityLevels; ++l) {
        std::uint32_t s = 0, p = 0;
        matches[l] = Tavrin_CompareTwo(h, in[0].type, &a, in[1].type, &b, static_cast<std::uint32_t>(l), &s, &p) == TAVRIN_OK;
        // Score and pair count are reported from the call made at the chosen level; the other
        // calls contribute only their decisions.
        if (l == level) {
            score = s;
            pairs = p;
        }
    }
    // The library is no longer needed here: both inputs own their bytes, and what follows uses
    // only these and the collected results.
    Tavrin_Terminate(&h);

    // The internal comparison, for the pair list and the two-finger neighbourhoods.
    int internalScore = 0, internalPairs = 0;
    MatchedPairs list;
    // With --two-finger the listed pairs come from the nearest-neighbour variant too, while score,
    // pair count and decisions remain those of the public interface.
    const NeighbourVariant variant = twoFinger ? NeighbourVariant::kNearest : NeighbourVariant::kSector;
    // Without --pairs or --two-finger the comparison is skipped and r is simply OK; the list is
    // then never printed.
    const int r = (showPairs || twoFinger)
                      ? RunComparison(in[0].internal.data(), in[1].internal.data(), variant, internalScore, internalPairs, &list)
                      : kCompareOk;

    if (json) {
        std::printf("{\n  \"a\": {\"path\": \"%s\", \"format\": \"%s\", \"from_image\": %s},\n", JsonEscape(in[0].path).c_str(),
                    TypeName(in[0].type), in[0].fromImage ? "true" : "false");
        std::printf("  \"b\": {\"path\": \"%s\", \"format\": \"%s\", \"from_image\": %s},\n", JsonEscape(in[1].path).c_str(),
                    TypeName(in[1].type), in[1].fromImage ? "true" : "false");
        std::printf("  \"score\": %u,\n  \"pair_count\": %u,\n  \"level\": %d,\n  \"match\": %s,\n  \"levels\": [", score,
                    pairs, level, matches[level] ? "true" : "false");
        for (int l = 1; l <= kSecurityLevels; ++l) std::printf("%s%s", l > 1 ? ", " : "", matches[l] ? "true" : "false");
        std::printf("]");
        if (twoFinger) std::printf(",\n  \"two_finger_score\": %d", internalScore);
        // Passes the internal pair count, not the public one, since it belongs to the list being
        // printed.
        if (showPairs && r == kCompareOk) PrintPairs(list, internalPairs, true);
        std::printf("\n}\n");
    } else {
        std::printf("A                %s (%s%s)\n", in[0].path.c_str(), TypeName(in[0].type), in[0].fromImage ? ", extracted" : "");
        std::printf("B                %s (%s%s)\n", in[1].path.c_str(), TypeName(in[1].type), in[1].fromImage ? ", extracted" : "");
        std::printf("score            %u\npairs            %u\n", score, pairs);
        if (twoFinger) std::printf("two-finger score %d (nearest neighbourhoods)\n", internalScore);
        std::printf("decision         %s at level %d\n\nlevel  threshold  decision\n", matches[level] ? "match" : "no match", level);
        // The threshold table starts at index 0 for level 1, whereas matches is indexed by the
        // level, hence the different subscripts.
        for (int l = 1; l <= kSecurityLevels; ++l)
            std::printf("%5d  %9d  %s\n", l, kDefaultSecurityThresholds[l - 1], matches[l] ? "match" : "no match");
        if (showPairs && r == kCompareOk) PrintPairs(list, internalPairs, false);
    }
    // Drawn after the result has been printed, so the scores are shown even if the picture cannot
    // be written. That failure then replaces the match decision in the exit code.
    if (overlay) {
        const ComparedInput a{in[0].path, in[0].fromImage, in[0].internal.data()};
        const ComparedInput b{in[1].path, in[1].fromImage, in[1].internal.data()};
        if (!DrawMatchPicture(overlayPath, a, b, static_cast<int>(score), static_cast<int>(pairs), level, matches, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            return kExitFailure;
        }
    }
    return matches[level] ? kExitOk : kExitNoMatch;
}

}  // namespace
TAVRIN_COMMAND("match", kUsage,
               "compare two images or templates (any format): score, pairs, decision at levels 1..9 (default level 5)",
               RunMatch);
}  // namespace tavrin::cli
