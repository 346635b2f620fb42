// tavrin identify DB PROBE... [--top K] [--threads N] [--finger N] [--level L] [--prefilter P]
// [--json]: the best K subjects of the gallery for each probe (image or template), with score,
// pair count, the highest security level the score passes and the impression that gave it.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "GalleryInputs.h"
#include "tavrin_gallery.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage =
    "identify DB PROBE... [--top K] [--threads N] [--finger N] [--level L] [--prefilter P] [--json]";

// Searches the gallery for each probe in turn. Probes are independent: one that cannot be loaded
// or searched gets an error entry in the output, and the others are still processed.
int RunIdentify(const Args &argsIn) {
    Args args = argsIn;
    const bool json = TakeFlag(args, "--json");
    // Starting values for options that are not given, among them 10 candidates and level 5.
    // ParseInt then writes directly into the fields, and a value outside its range ends the
    // command before the gallery is opened.
    TavrinGalleryIdentifyParams params{0, 10, 0, 5, 0};
    std::string text;
    if (TakeOption(args, "--top", text) && !ParseInt(text, 1, 100000, params.MaxCandidates)) return Usage(kUsage);
    if (TakeOption(args, "--threads", text) && !ParseInt(text, 1, 1024, params.Threads)) return Usage(kUsage);
    if (TakeOption(args, "--finger", text) && !ParseInt(text, 0, 10, params.FingerPosition)) return Usage(kUsage);
    if (TakeOption(args, "--level", text) && !ParseInt(text, 1, 9, params.Level)) return Usage(kUsage);
    if (TakeOption(args, "--prefilter", text) && !ParseInt(text, 0, 99, params.PrefilterPercent)) return Usage(kUsage);
    if (args.size() < 2) return Usage(kUsage);
    // Known options have been removed by now, so anything left that begins with two dashes is a
    // mistyped option and would otherwise be taken for a probe path. A file really named that way
    // can be given as ./--name.
    for (const std::string &a : args)
        if (a.rfind("--", 0) == 0) return Usage(kUsage);

    TavrinGallery *gallery = nullptr;
    if (const int failed = OpenGalleryOrReport(args[0], TAVRIN_GALLERY_OPEN_READONLY, &gallery)) return failed;
    const std::vector<std::string> paths(args.begin() + 1, args.end());
    // All probes are loaded before the first search. A probe that fails keeps its place in the
    // vector with its error text set, so the output has one entry per path. The thread count from
    // the command line is used here as well as in the search.
    const std::vector<GalleryInput> probes =
        LoadGalleryInputs(paths, static_cast<unsigned>(params.Threads), false, "extracting");

    int exit = kExitOk;
    if (json) std::printf("{\"probes\": [");
    for (std::size_t k = 0; k < probes.size(); ++k) {
        const GalleryInput &in = probes[k];
        // The result starts as an error so that a probe that did not load skips the search and
        // still takes the error branches below.
        std::int32_t r = TAVRIN_GALLERY_ERR_ARGUMENT;
        TavrinGalleryCandidateList *list = nullptr;
        if (in.error.empty()) {
            const TavrinGallerySample sample = in.Sample();
            r = TavrinGallery_Identify(gallery, &params, &sample, &list);
        }
        // Each probe becomes one JSON object, holding either an error or the number of comparisons
        // with the candidates. The list is read only when r is OK.
        if (json) {
            std::printf("%s\n  {\"probe\": \"%s\"", k ? "," : "", JsonEscape(in.path).c_str());
            if (r != TAVRIN_GALLERY_OK) {
                // The loader's own text is preferred, as it says what was wrong with the file; the
                // result name is used when the search itself failed.
                std::printf(", \"error\": \"%s\"}",
                            in.error.empty() ? TavrinGallery_ResultName(r) : JsonEscape(in.error).c_str());
            } else {
                std::printf(", \"compared\": %lld, \"candidates\": [", static_cast<long long>(list->Compared));
                for (std::uint32_t c = 0; c < list->Count; ++c) {
                    const TavrinGalleryCandidate &x = list->Items[c];
                    // Ranks count from 1 in list order; nothing is sorted here, so the order is
                    // the one the gallery returned.
                    std::printf("%s\n    {\"rank\": %u, \"subject\": \"%s\", \"score\": %d, \"pairs\": %d, \"level\": %d, "
                                "\"finger\": %d, \"impression\": %d}",
                                c ? "," : "", c + 1, JsonEscape(x.SubjectId).c_str(), x.Score, x.PairCount, x.Level,
                                x.FingerPosition, x.Impression);
                }
                std::printf("]}");
            }
        } else if (r != TAVRIN_GALLERY_OK) {
            std::printf("%s: %s\n", in.path.c_str(),
                        in.error.empty() ? TavrinGallery_ResultMessage(r) : in.error.c_str());
        } else {
            std::printf("%s (%lld compared)\n", in.path.c_str(), static_cast<long long>(list->Compared));
            std::printf("  rank  score  pairs  level  finger  impression  subject\n");
            for (std::uint32_t c = 0; c < list->Count; ++c) {
                const TavrinGalleryCandidate &x = list->Items[c];
                std::printf("  %4u  %5d  %5d  %5d  %6d  %10d  %s\n", c + 1, x.Score, x.PairCount, x.Level,
                            x.FingerPosition, x.Impression, x.SubjectId);
            }
        }
        // One failed probe is enough to make the whole command return kExitUsage, even if the
        // probes after it succeed.
        if (r != TAVRIN_GALLERY_OK) exit = kExitUsage;
        // Every round has its own list, released only after its candidates have been printed.
        TavrinGallery_FreeCandidateList(list);
    }
    if (json) std::printf("\n]}\n");
    TavrinGallery_Close(gallery);
    return exit;
}

}  // namespace
TAVRIN_COMMAND("identify", kUsage,
               "the best K subjects of a gallery for each probe (default K 10, level 5 for the role swap rule)",
               RunIdentify);
}  // namespace tavrin::cli
