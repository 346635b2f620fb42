// tavrin verify DB ID PROBE [--level L] [--finger N] [--json]: compares a probe with one
// subject's impressions; the best impression decides. Exit 0 on a match, 1 on none.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "GalleryInputs.h"
#include "tavrin_gallery.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "verify DB ID PROBE [--level L] [--finger N] [--json]";

// Options are taken out of args first, so what remains must be exactly DB, ID and PROBE in that
// order. Without options the level is 5 and the finger 0. Gallery and probe errors go to stderr as
// plain text even with --json.
int RunVerify(const Args &argsIn) {
    Args args = argsIn;
    const bool json = TakeFlag(args, "--json");
    int level = 5, finger = 0;
    std::string text;
    if (TakeOption(args, "--level", text) && !ParseInt(text, 1, 9, level)) return Usage(kUsage);
    if (TakeOption(args, "--finger", text) && !ParseInt(text, 0, 10, finger)) return Usage(kUsage);
    if (args.size() != 3) return Usage(kUsage);

    TavrinGallery *gallery = nullptr;
    // Relies on kExitOk being 0: a nonzero code ends the command here, before there is a gallery
    // to close.
    if (const int failed = OpenGalleryOrReport(args[0], TAVRIN_GALLERY_OPEN_READONLY, &gallery)) return failed;
    // One path gives one input, so probe[0] exists. An image whose extraction failed carries no
    // error; its pixels go to the gallery as an image sample.
    const std::vector<GalleryInput> probe = LoadGalleryInputs({args[2]}, 1, false, "extracting");
    if (!probe[0].error.empty()) {
        TavrinGallery_Close(gallery);
        std::fprintf(stderr, "tavrin: %s\n", probe[0].error.c_str());
        return kExitUsage;
    }
    // The sample points into probe, which has to stay alive until TavrinGallery_Verify returns.
    const TavrinGallerySample sample = probe[0].Sample();
    TavrinGalleryVerifyResult v{};
    const std::int32_t r = TavrinGallery_Verify(gallery, args[1].c_str(), finger, level, &sample, &v);
    // Closing before the result is examined covers the error return and the normal one alike.
    TavrinGallery_Close(gallery);
    if (r != TAVRIN_GALLERY_OK) {
        std::fprintf(stderr, "tavrin: %s (%s)\n", TavrinGallery_ResultMessage(r), TavrinGallery_ResultName(r));
        return r == TAVRIN_GALLERY_ERR_MEMORY || r == TAVRIN_GALLERY_ERR_INTERNAL ? kExitFailure : kExitUsage;
    }
    if (json) {
        std::printf("{\"subject\": \"%s\", \"probe\": \"%s\", \"level\": %d, \"match\": %s, \"score\": %d, \"pairs\": %d, "
                    "\"finger\": %d, \"impression\": %d, \"compared\": %d}\n",
                    JsonEscape(args[1]).c_str(), JsonEscape(args[2]).c_str(), level, v.Matched ? "true" : "false",
                    v.Score, v.PairCount, v.FingerPosition, v.Impression, v.Compared);
    } else {
        std::printf("%s at level %d: score %d, pairs %d, decided by finger %d impression %d (%d compared)\n",
                    v.Matched ? "match" : "no match", level, v.Score, v.PairCount, v.FingerPosition, v.Impression,
                    v.Compared);
    }
    return v.Matched ? kExitOk : kExitNoMatch;
}

}  // namespace
TAVRIN_COMMAND("verify", kUsage, "compare a probe with one subject of a gallery; the best impression decides",
               RunVerify);
}  // namespace tavrin::cli
