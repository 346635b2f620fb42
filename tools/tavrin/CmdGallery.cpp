// tavrin gallery list DB [ID] [--json] | remove DB ID [--finger N [--impression I]] |
// info DB | set DB [--max-impressions N] [--quality Q] [--check-level L]:
// looks into a gallery and maintains it.
#include <cstdio>
#include <ctime>
#include <string>

#include "Command.h"
#include "GalleryInputs.h"
#include "tavrin_gallery.h"

namespace tavrin::cli {
namespace {

// One text for all four subcommands. It is printed for any wrong call and also given to the
// command registration at the end.
constexpr const char *kUsage =
    "gallery list DB [ID] [--json] | remove DB ID [--finger N [--impression I]] | info DB | "
    "set DB [--max-impressions N] [--quality Q] [--check-level L]";

// Formats seconds since 1970 as UTC, so the output does not depend on the machine's time zone:
// 86400 gives 1970-01-02T00:00:00Z. The two platform functions take the same arguments in opposite
// order.
std::string Time(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Common end of the subcommands once the gallery is open: closes it, prints the message for a
// failed result and turns the result into an exit code. The handle must not be used afterwards.
int Finish(TavrinGallery *gallery, std::int32_t r) {
    TavrinGallery_Close(gallery);
    if (r == TAVRIN_GALLERY_OK) return kExitOk;
    std::fprintf(stderr, "tavrin: %s (%s)\n", TavrinGallery_ResultMessage(r), TavrinGallery_ResultName(r));
    // Memory, internal and I/O errors count as failures of the run; every other error is put down
    // to the request and reported as a usage error.
    return r == TAVRIN_GALLERY_ERR_MEMORY || r == TAVRIN_GALLERY_ERR_INTERNAL || r == TAVRIN_GALLERY_ERR_IO
               ? kExitFailure
               : kExitUsage;
}

int List(Args args) {
    const bool json = TakeFlag(args, "--json");
    if (args.size() < 1 || args.size() > 2) return Usage(kUsage);
    TavrinGallery *gallery = nullptr;
    // A non-zero return means the open failed and is already the exit code. There is no gallery to
    // close then, so Finish is not called.
    if (const int failed = OpenGalleryOrReport(args[0], TAVRIN_GALLERY_OPEN_READONLY, &gallery)) return failed;
    TavrinGalleryImpressionList *list = nullptr;
    // A null subject stands for no ID given, which lists the gallery without restricting it to one
    // subject.
    const std::int32_t r = TavrinGallery_List(gallery, args.size() == 2 ? args[1].c_str() : nullptr, &list);
    if (r != TAVRIN_GALLERY_OK) return Finish(gallery, r);
    // The opening bracket or heading is printed only after the query has succeeded, so a failed
    // query leaves standard output empty.
    if (json) std::printf("[");
    else std::printf("subject  finger  impression  quality  minutiae  enrolled              source\n");
    for (std::uint32_t k = 0; k < list->Count; ++k) {
        const TavrinGalleryImpression &i = list->Items[k];
        // The separator is printed before each entry except the first, so no comma trails the last
        // one and an empty list still gives valid JSON. Subject and source are escaped because
        // they are free text.
        if (json)
            std::printf("%s\n  {\"subject\": \"%s\", \"finger\": %d, \"impression\": %d, \"quality\": %d, \"minutiae\": %d, "
                        "\"enrolled\": \"%s\", \"order\": %lld, \"source\": \"%s\"}",
                        k ? "," : "", JsonEscape(i.SubjectId).c_str(), i.FingerPosition, i.Impression, i.Quality,
                        i.MinutiaCount, Time(i.EnrolledAt).c_str(), static_cast<long long>(i.Order),
                        JsonEscape(i.Source).c_str());
        else
            std::printf("%s  %d  %d  %d  %d  %s  %s\n", i.SubjectId, i.FingerPosition, i.Impression, i.Quality,
                        i.MinutiaCount, Time(i.EnrolledAt).c_str(), i.Source);
    }
    if (json) std::printf("\n]\n");
    // The printed strings are reached through the list's items, so the list is released only after
    // the loop, and before Finish closes the gallery.
    TavrinGallery_FreeImpressionList(list);
    return Finish(gallery, TAVRIN_GALLERY_OK);
}

int Remove(Args args) {
    // -1 and 0 mean that no finger or impression was given. Finger 0 is a valid choice, so it
    // cannot serve as the marker; impressions start at 1.
    int finger = -1, impression = 0;
    std::string text;
    if (TakeOption(args, "--finger", text) && !ParseInt(text, 0, 10, finger)) return Usage(kUsage);
    // An impression number is accepted only together with a finger. The test relies on --finger
    // having been parsed first, whatever the order on the command line.
    if (TakeOption(args, "--impression", text) && (!ParseInt(text, 1, 1000000, impression) || finger < 0))
        return Usage(kUsage);
    if (args.size() != 2) return Usage(kUsage);
    TavrinGallery *gallery = nullptr;
    // Flags 0 instead of the read-only flag, because the removal changes the gallery.
    if (const int failed = OpenGalleryOrReport(args[0], 0, &gallery)) return failed;
    std::int32_t removed = 0;
    const std::int32_t r = TavrinGallery_Remove(gallery, args[1].c_str(), finger, impression, &removed);
    if (r == TAVRIN_GALLERY_OK) std::printf("%d impressions removed\n", removed);
    return Finish(gallery, r);
}

int Info(Args args) {
    if (args.size() != 1) return Usage(kUsage);
    TavrinGallery *gallery = nullptr;
    if (const int failed = OpenGalleryOrReport(args[0], TAVRIN_GALLERY_OPEN_READONLY, &gallery)) return failed;
    TavrinGalleryCounts counts{};
    TavrinGallerySettings settings{};
    std::int32_t r = TavrinGallery_Count(gallery, &counts);
    // Each step runs only if the one before succeeded, so r keeps the first error for Finish and
    // the table is printed only when both structures are filled.
    if (r == TAVRIN_GALLERY_OK) r = TavrinGallery_GetSettings(gallery, &settings);
    if (r == TAVRIN_GALLERY_OK)
        std::printf("subjects            %lld\nfingers             %lld\nimpressions         %lld\n"
                    "max impressions     %d per finger\nquality threshold   %d\ncheck level         %d\n",
                    static_cast<long long>(counts.Subjects), static_cast<long long>(counts.Fingers),
                    static_cast<long long>(counts.Impressions), settings.MaxImpressions, settings.QualityThreshold,
                    settings.CheckLevel);
    return Finish(gallery, r);
}

// Reads the stored settings, overwrites those named on the command line and writes the whole set
// back. With --quality 60 alone, the impression limit and check level keep their stored values.
int Set(Args args) {
    std::string text;
    TavrinGallery *gallery = nullptr;
    std::string maxText, qualityText, levelText;
    const bool setMax = TakeOption(args, "--max-impressions", maxText);
    const bool setQuality = TakeOption(args, "--quality", qualityText);
    const bool setLevel = TakeOption(args, "--check-level", levelText);
    if (args.size() != 1) return Usage(kUsage);
    if (const int failed = OpenGalleryOrReport(args[0], 0, &gallery)) return failed;
    TavrinGallerySettings s{};
    std::int32_t r = TavrinGallery_GetSettings(gallery, &s);
    // Values are parsed straight into the settings just read, and only for options that were
    // given. One value out of range ends the command before SetSettings, so valid options beside
    // it are not stored either.
    if ((setMax && !ParseInt(maxText, 1, 100, s.MaxImpressions)) || (setQuality && !ParseInt(qualityText, 0, 99, s.QualityThreshold)) ||
        (setLevel && !ParseInt(levelText, 1, 9, s.CheckLevel))) {
        // Closed directly instead of through Finish, since the usage text is the message here and
        // not a gallery result.
        TavrinGallery_Close(gallery);
        return Usage(kUsage);
    }
    if (r == TAVRIN_GALLERY_OK) r = TavrinGallery_SetSettings(gallery, &s);
    return Finish(gallery, r);
}

int RunGallery(const Args &argsIn) {
    if (argsIn.empty()) return Usage(kUsage);
    // Drops the subcommand name, so in each handler args[0] is the database. The test for empty
    // arguments above must come first, as begin() + 1 needs an element to skip.
    const Args rest(argsIn.begin() + 1, argsIn.end());
    if (argsIn[0] == "list") return List(rest);
    if (argsIn[0] == "remove") return Remove(rest);
    if (argsIn[0] == "info") return Info(rest);
    if (argsIn[0] == "set") return Set(rest);
    return Usage(kUsage);
}

}  // namespace
TAVRIN_COMMAND("gallery", kUsage, "list, remove, show or configure the subjects and impressions of a gallery",
               RunGallery);
}  // namespace tavrin::cli
