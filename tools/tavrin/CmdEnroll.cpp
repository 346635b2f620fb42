// tavrin enroll DB IMAGE|TEMPLATE... [--id ID | --id-from-name] [--finger N] [--check]
// [--replace-worst] [--threads N]: adds impressions to a gallery (created when absent).
// Images are extracted on every core first; the impressions are then enrolled one after the
// other in the order given, so that with --check each image of a finger is checked against
// the ones enrolled before it. Prints each file's outcome.
#include <cstdio>
#include <string>
#include <vector>

#include "Command.h"
#include "GalleryInputs.h"
#include "tavrin_gallery.h"

namespace tavrin::cli {
namespace {

// Works on a local copy of the arguments: the options are taken out, one subject id is settled per
// path, the gallery is opened, the inputs are loaded, and a sequential loop enrols them while
// counting three outcomes. Subjects and loaded inputs are matched by index, so both must stay in
// the order of the paths. Usage errors and file names without an id return before the gallery is
// opened, so they create no database. The counts and one failure flag decide the exit code.
constexpr const char *kUsage =
    "enroll DB IMAGE|TEMPLATE... [--id ID | --id-from-name] [--finger N] [--check] [--replace-worst] [--threads N]";

// Cuts after the last slash or backslash: "scans/a_1.png" gives "a_1.png". A path without a
// separator comes back whole.
std::string BaseName(const std::string &path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunEnroll(const Args &argsIn) {
    Args args = argsIn;
    const bool fromName = TakeFlag(args, "--id-from-name");
    const bool check = TakeFlag(args, "--check");
    const bool replaceWorst = TakeFlag(args, "--replace-worst");
    std::string id, text;
    const bool haveId = TakeOption(args, "--id", id);
    int finger = 0, threads = 0;
    // An absent option leaves finger at 0. A given value must lie in 0 to 10.
    if (TakeOption(args, "--finger", text) && !ParseInt(text, 0, 10, finger)) return Usage(kUsage);
    if (TakeOption(args, "--threads", text) && !ParseInt(text, 1, 1024, threads)) return Usage(kUsage);
    // haveId == fromName holds when both id sources are given or neither is, so exactly one is
    // required. The two remaining arguments are the database and at least one input.
    if (args.size() < 2 || haveId == fromName || (haveId && id.empty())) return Usage(kUsage);
    // Whatever still begins with "--" was not taken as an option above and would otherwise be used
    // as a path.
    for (const std::string &a : args)
        if (a.rfind("--", 0) == 0) return Usage(kUsage);

    const std::string db = args[0];
    const std::vector<std::string> paths(args.begin() + 1, args.end());
    // Without --id the entries start empty, and the loop below fills each one from its file name.
    std::vector<std::string> subjects(paths.size(), id);
    if (fromName) {
        for (std::size_t k = 0; k < paths.size(); ++k) {
            int impression = 0;
            if (!SubjectFromName(paths[k], subjects[k], impression)) {
                std::fprintf(stderr, "tavrin: %s: no '_' in the file name to take the id from\n", paths[k].c_str());
                return kExitUsage;
            }
        }
    }

    TavrinGallery *gallery = nullptr;
    if (const int failed = OpenGalleryOrReport(db, TAVRIN_GALLERY_OPEN_CREATE, &gallery)) return failed;
    const std::vector<GalleryInput> inputs = LoadGalleryInputs(paths, static_cast<unsigned>(threads), true, "extracting");

    int enrolled = 0, refused = 0, broken = 0;
    bool ioFailure = false;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        const GalleryInput &in = inputs[k];
        if (!in.error.empty()) {
            std::printf("%s: unreadable: %s\n", in.path.c_str(), in.error.c_str());
            ++broken;
            continue;
        }
        // The parameters carry raw pointers, so this string needs a name to outlive the enrol
        // call.
        const std::string source = BaseName(in.path);
        TavrinGalleryEnrollParams params{subjects[k].c_str(), finger,
                                         (check ? TAVRIN_GALLERY_ENROLL_CHECK : 0u) |
                                             (replaceWorst ? TAVRIN_GALLERY_ENROLL_REPLACE_WORST : 0u),
                                         source.c_str()};
        const TavrinGallerySample sample = in.Sample();
        TavrinGalleryEnrollResult result{};
        const std::int32_t r = TavrinGallery_Enroll(gallery, &params, &sample, &result);
        if (r == TAVRIN_GALLERY_OK) {
            ++enrolled;
            // The temporary string behind c_str() lives until the end of the whole printf
            // statement, so the pointer stays valid while it is printed.
            std::printf("%s: enrolled as %s finger %d impression %d (quality %d, %d minutiae%s)\n", in.path.c_str(),
                        subjects[k].c_str(), finger, result.Impression, result.Quality, result.MinutiaCount,
                        result.Replaced ? (", replaced impression " + std::to_string(result.Replaced)).c_str() : "");
            continue;
        }
        ++refused;
        // Stays set once raised. The loop goes on with the remaining inputs, and such a failure is
        // counted as refused too.
        ioFailure = ioFailure || r == TAVRIN_GALLERY_ERR_IO || r == TAVRIN_GALLERY_ERR_MEMORY ||
                    r == TAVRIN_GALLERY_ERR_INTERNAL;
        std::printf("%s: refused: %s (%s", in.path.c_str(), TavrinGallery_ResultMessage(r), TavrinGallery_ResultName(r));
        if (r == TAVRIN_GALLERY_ERR_LOW_QUALITY) std::printf(", quality %d", result.Quality);
        if (r == TAVRIN_GALLERY_ERR_OTHER_FINGER) std::printf(", best score %d", result.CheckScore);
        std::printf(")\n");
    }
    TavrinGallery_Close(gallery);
    std::printf("%d enrolled, %d refused, %d unreadable\n", enrolled, refused, broken);
    // An I/O, memory or internal failure outranks refusals: one of each ends in kExitFailure, a
    // low-quality refusal alone in kExitUsage.
    if (ioFailure) return kExitFailure;
    return refused + broken > 0 ? kExitUsage : kExitOk;
}

}  // namespace
TAVRIN_COMMAND("enroll", kUsage,
               "add impressions to a gallery (created when absent); --check applies the quality and same-finger checks",
               RunEnroll);
}  // namespace tavrin::cli
