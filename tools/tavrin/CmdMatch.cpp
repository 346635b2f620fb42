// tavrin match [--pairs] [--two-finger] [--level L] A B: compares two templates and prints the
// score, the pair count and the decision at every security level 1..9.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "frame/ScanContext.h"
#include "imageio/ImageFile.h"
#include "match/CompareTemplates.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "match [--pairs] [--two-finger] [--level L] A B";

// Reads one comparison input as FeatureTemplate bytes. Only FeatureTemplate files are read
// so far; other inputs (images, exchange records) are to be converted here.
bool LoadForMatching(const std::string &path, std::vector<std::uint8_t> &bytes, std::string &error) {
    if (!io::ReadFileBytes(path, bytes, error)) return false;
    if (const char *why = CheckTemplate(bytes.data(), bytes.size())) {
        error = path + ": not a readable template: " + why;
        return false;
    }
    return true;
}

void PrintPairs(const MatchedPairs &list, int pairCount) {
    const int listed = pairCount < MatcherParams::kMaxListedPairs ? pairCount : MatcherParams::kMaxListedPairs;
    std::printf("\n   #    A column  A row    B column  B row\n");
    for (int p = 0; p < listed; ++p)
        std::printf("%4d    %8d %6d    %8d %6d\n", p, list.aColumn[p], list.aRow[p], list.bColumn[p], list.bRow[p]);
    if (pairCount > listed) std::printf("(%d more pairs are not listed)\n", pairCount - listed);
}

int RunMatch(const Args &argsIn) {
    Args args = argsIn;
    const bool showPairs = TakeFlag(args, "--pairs");
    const bool twoFinger = TakeFlag(args, "--two-finger");
    std::string levelText;
    int level = 0;
    if (TakeOption(args, "--level", levelText)) {
        char *end = nullptr;
        const long v = std::strtol(levelText.c_str(), &end, 10);
        if (!end || *end || v < 1 || v > kSecurityLevels) return Usage(kUsage);
        level = static_cast<int>(v);
    }
    if (args.size() != 2) return Usage(kUsage);

    std::vector<std::uint8_t> a, b;
    std::string error;
    if (!LoadForMatching(args[0], a, error) || !LoadForMatching(args[1], b, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        return kExitUsage;
    }

    int score = 0, pairs = 0;
    MatchedPairs list;
    const NeighbourVariant variant = twoFinger ? NeighbourVariant::kNearest : NeighbourVariant::kSector;
    const int r = RunComparison(a.data(), b.data(), variant, score, pairs, &list);
    if (r == kCompareFirstUnusable || r == kCompareSecondUnusable) {
        std::fprintf(stderr, "tavrin: %s: cannot be compared (fewer than 8 minutiae or the compact layout)\n",
                     args[r == kCompareFirstUnusable ? 0 : 1].c_str());
        return kExitUsage;
    }
    std::printf("neighbourhoods   %s\n", twoFinger ? "nearest (two-finger)" : "sector (one-finger)");
    std::printf("score            %d%s\n", score, r == kCompareNoAnchor ? " (no anchor pair)" : "");
    std::printf("pairs            %d\n\nlevel  threshold  decision\n", pairs);
    for (int l = 1; l <= kSecurityLevels; ++l) {
        const int threshold = kDefaultSecurityThresholds[l - 1];
        std::printf("%5d  %9d  %s\n", l, threshold, score > threshold ? "match" : "no match");
    }
    if (showPairs && r == kCompareOk) PrintPairs(list, pairs);
    if (level == 0) return kExitOk;
    return score > kDefaultSecurityThresholds[level - 1] ? kExitOk : kExitNoMatch;
}

}  // namespace
TAVRIN_COMMAND("match", kUsage, "compare two templates: score, pairs and the decision at levels 1..9", RunMatch);
}  // namespace tavrin::cli
