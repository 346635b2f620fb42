// The exported TavrinGallery_* calls: argument checks, conversion of the public records, and
// ownership of the lists handed out. No exception leaves: an allocation failure is
// TAVRIN_GALLERY_ERR_MEMORY, anything else unexpected TAVRIN_GALLERY_ERR_INTERNAL.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "search/Gallery.h"
#include "search/PairScore.h"
#include "tavrin_gallery.h"

using namespace tavrin::search;

// The opaque handle of the C interface. It holds the engine by value, so deleting the handle also
// destroys the store, the loaded entries and the worker threads.
struct TavrinGallery {
    Gallery gallery;
};

namespace {

// Code() casts the engine's result straight to the public number, so the two numberings have to
// agree. These checks pin 12, 11 and 8 at compile time, and renumbering one of them on a single
// side stops the build.
static_assert(static_cast<int>(GalleryResult::kInternal) == TAVRIN_GALLERY_ERR_INTERNAL);
static_assert(static_cast<int>(GalleryResult::kReadOnly) == TAVRIN_GALLERY_ERR_READ_ONLY);
static_assert(static_cast<int>(GalleryResult::kOtherFinger) == TAVRIN_GALLERY_ERR_OTHER_FINGER);

// Used when Identify is called without parameters. The three limits here bound what a caller may
// ask for, before any work starts.
constexpr int32_t kDefaultCandidates = 10;
constexpr int32_t kMaxCandidates = 100000;
constexpr int32_t kMaxThreads = 1024;

int32_t Code(GalleryResult r) { return static_cast<int32_t>(r); }

// Runs body, turning exceptions into result codes.
template <typename Body>
int32_t Guard(Body &&body) {
    // A C caller cannot catch a C++ exception, so it has to end here. The bad_alloc handler must
    // stand before the catch-all, which would otherwise report memory exhaustion as an internal
    // failure.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return TAVRIN_GALLERY_ERR_MEMORY;
    } catch (...) {
        return TAVRIN_GALLERY_ERR_INTERNAL;
    }
}

// A subject id from a C string: 1..255 bytes (the terminator searched no further).
bool SubjectText(const char *id, std::string &out) {
    if (!id) return false;
    // The window is 256 bytes: 255 of id and one terminator. An id of 255 bytes has its zero at
    // index 255 and passes; one of 256 bytes has no zero in the window and is refused instead of
    // being cut short.
    const void *end = std::memchr(id, 0, kMaxSubjectIdBytes + 1);
    if (!end) return false;
    out.assign(id, static_cast<const char *>(end));
    // Refusing the empty id matters for List, where an empty subject means every impression. A
    // caller passing "" gets an argument error, not the whole gallery.
    return !out.empty();
}

// Turns the public sample record into a SampleTemplate and its failures into public result codes,
// so callers can return a non-OK value as it is. The rate flag matters for images only: Enroll
// passes true, Identify and Verify pass false.
int32_t ReadSample(const TavrinGallerySample *sample, bool rate, SampleTemplate &out) {
    if (!sample || !sample->Data) return TAVRIN_GALLERY_ERR_ARGUMENT;
    SampleResult r;
    if (sample->Kind == TAVRIN_GALLERY_SAMPLE_IMAGE) {
        // An image needs at least one byte per pixel: 300 by 400 requires a Size of 120000 or
        // more, and extra bytes are accepted. The side limit keeps the casts to int in range, and
        // the product is taken in 64 bits so that it cannot wrap before the comparison.
        if (sample->Width < 1 || sample->Height < 1 || sample->Width > 32767 || sample->Height > 32767 ||
            static_cast<uint64_t>(sample->Width) * sample->Height > sample->Size)
            return TAVRIN_GALLERY_ERR_ARGUMENT;
        r = SampleFromImage(sample->Data, static_cast<int>(sample->Width), static_cast<int>(sample->Height), rate, out);
    } else if (sample->Kind == TAVRIN_GALLERY_SAMPLE_TEMPLATE) {
        // Type numbers above this constant are refused here, before the template reader sees them.
        if (sample->TemplateType > TAVRIN_GALLERY_TEMPLATE_FEATURE600) return TAVRIN_GALLERY_ERR_ARGUMENT;
        r = SampleFromTemplate(sample->TemplateType, sample->Data, sample->Size, sample->Quality, out);
    } else {
        return TAVRIN_GALLERY_ERR_ARGUMENT;
    }
    // There is no default case, so a compiler can warn when a new SampleResult is left unmapped. A
    // value that matches no case drops to the internal error below.
    switch (r) {
        case SampleResult::kOk: return TAVRIN_GALLERY_OK;
        case SampleResult::kArgument: return TAVRIN_GALLERY_ERR_ARGUMENT;
        case SampleResult::kTemplate: return TAVRIN_GALLERY_ERR_TEMPLATE;
        case SampleResult::kNoFinger: return TAVRIN_GALLERY_ERR_NO_FINGER;
    }
    return TAVRIN_GALLERY_ERR_INTERNAL;
}

// Strings of a list live in one block after the items, so one free releases everything.
char *CopyText(char *&cursor, const std::string &text) {
    char *start = cursor;
    // Copies the terminator too, which is why callers reserve size() + 1 bytes per string. The
    // cursor is a reference, so the next call continues where this one stopped; nothing here
    // checks the end of the block.
    std::memcpy(cursor, text.c_str(), text.size() + 1);
    cursor += text.size() + 1;
    return start;
}

struct CodeText {
    const char *name;
    const char *message;
};

// Indexed directly by result number, so the rows must stay in the order of GalleryResult, without
// gaps. Row 8, for example, is the text for kOtherFinger. A new code needs its row at the matching
// position.
constexpr CodeText kCodes[] = {
    {"TAVRIN_GALLERY_OK", "success"},
    {"TAVRIN_GALLERY_ERR_ARGUMENT", "a required pointer is null or an argument is out of its range"},
    {"TAVRIN_GALLERY_ERR_MEMORY", "out of memory"},
    {"TAVRIN_GALLERY_ERR_IO", "the gallery file cannot be opened, read or written"},
    {"TAVRIN_GALLERY_ERR_NOT_GALLERY", "the file is not a gallery, or one of a newer schema"},
    {"TAVRIN_GALLERY_ERR_TEMPLATE", "the template cannot be read in the type given"},
    {"TAVRIN_GALLERY_ERR_NO_FINGER", "no fingerprint found: blank image or too few minutiae"},
    {"TAVRIN_GALLERY_ERR_LOW_QUALITY", "image quality is below the gallery's threshold"},
    {"TAVRIN_GALLERY_ERR_OTHER_FINGER", "does not match the impressions enrolled for this finger"},
    {"TAVRIN_GALLERY_ERR_FINGER_FULL", "the finger already holds the most impressions allowed"},
    {"TAVRIN_GALLERY_ERR_NOT_FOUND", "no such subject, finger or impression"},
    {"TAVRIN_GALLERY_ERR_READ_ONLY", "the gallery was opened read-only"},
    {"TAVRIN_GALLERY_ERR_INTERNAL", "unexpected internal failure"},
};

}  // namespace

extern "C" {

TAVRIN_GALLERY_API const char *TavrinGallery_ResultName(int32_t result) {
    // The bound comes from the table itself: with 13 rows, 0 to 12 are looked up, and -1 or 13
    // gives the fallback text. The result is never null and points to static text that the caller
    // must not free.
    if (result < 0 || result >= static_cast<int32_t>(sizeof kCodes / sizeof kCodes[0])) return "unknown result";
    return kCodes[result].name;
}

TAVRIN_GALLERY_API const char *TavrinGallery_ResultMessage(int32_t result) {
    if (result < 0 || result >= static_cast<int32_t>(sizeof kCodes / sizeof kCodes[0])) return "unknown result";
    return kCodes[result].message;
}

// Creates a handle and hands it over only once the engine has opened the file. On failure *gallery
// is left as it was, so callers should go by the result code and not by the pointer.
TAVRIN_GALLERY_API int32_t TavrinGallery_Open(const char *path, uint32_t flags, TavrinGallery **gallery) {
    // Unknown flag bits are refused rather than ignored. Create and read-only together contradict
    // each other, since a new gallery has to be written.
    if (!path || !gallery || (flags & ~(TAVRIN_GALLERY_OPEN_CREATE | TAVRIN_GALLERY_OPEN_READONLY)) ||
        ((flags & TAVRIN_GALLERY_OPEN_CREATE) && (flags & TAVRIN_GALLERY_OPEN_READONLY)))
        return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        auto *g = new TavrinGallery;
        std::string error;
        const GalleryResult r = g->gallery.Open(path, (flags & TAVRIN_GALLERY_OPEN_CREATE) != 0,
                                                (flags & TAVRIN_GALLERY_OPEN_READONLY) != 0, error);
        // The half-opened handle is deleted here because the caller never receives it. The error
        // text also ends here; only the code goes out.
        if (r != GalleryResult::kOk) {
            delete g;
            return Code(r);
        }
        *gallery = g;
        return TAVRIN_GALLERY_OK;
    });
}

// Null is accepted, as delete ignores it. No other call may be using the handle at this point,
// because the locks that order calls are destroyed with it.
TAVRIN_GALLERY_API void TavrinGallery_Close(TavrinGallery *gallery) { delete gallery; }

TAVRIN_GALLERY_API int32_t TavrinGallery_GetSettings(TavrinGallery *gallery, TavrinGallerySettings *settings) {
    if (!gallery || !settings) return TAVRIN_GALLERY_ERR_ARGUMENT;
    const GallerySettings s = gallery->gallery.Settings();
    *settings = TavrinGallerySettings{s.maxImpressions, s.qualityThreshold, s.checkLevel};
    return TAVRIN_GALLERY_OK;
}

// Only the pointers are checked here. The three numbers go to the engine as given, and its answer
// is returned unchanged.
TAVRIN_GALLERY_API int32_t TavrinGallery_SetSettings(TavrinGallery *gallery, const TavrinGallerySettings *settings) {
    if (!gallery || !settings) return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        return Code(gallery->gallery.SetSettings(
            GallerySettings{settings->MaxImpressions, settings->QualityThreshold, settings->CheckLevel}));
    });
}

TAVRIN_GALLERY_API int32_t TavrinGallery_Enroll(TavrinGallery *gallery, const TavrinGalleryEnrollParams *params,
                                                const TavrinGallerySample *sample, TavrinGalleryEnrollResult *result) {
    // The result record is optional, so a null there is not an error.
    if (!gallery || !params || !sample) return TAVRIN_GALLERY_ERR_ARGUMENT;
    if (params->Flags & ~(TAVRIN_GALLERY_ENROLL_CHECK | TAVRIN_GALLERY_ENROLL_REPLACE_WORST))
        return TAVRIN_GALLERY_ERR_ARGUMENT;
    // The subject checks sit inside the guard because copying the id into a string may allocate
    // and throw.
    return Guard([&] {
        EnrollRequest request;
        if (!SubjectText(params->SubjectId, request.subject)) return TAVRIN_GALLERY_ERR_ARGUMENT;
        // Position 0 is accepted as well as 1 to 10, the same range the database enforces on its
        // finger column.
        if (params->FingerPosition < 0 || params->FingerPosition > kMaxFingerPosition) return TAVRIN_GALLERY_ERR_ARGUMENT;
        request.finger = params->FingerPosition;
        request.check = (params->Flags & TAVRIN_GALLERY_ENROLL_CHECK) != 0;
        request.replaceWorst = (params->Flags & TAVRIN_GALLERY_ENROLL_REPLACE_WORST) != 0;
        // A null source leaves the string empty, so the engine does not need to tell a missing
        // source from an empty one.
        if (params->Source) request.source = params->Source;
        SampleTemplate probe;
        // Enrolment asks for the image to be rated, unlike the two searching calls. A sample that
        // cannot be read ends the call before the gallery is touched.
        const int32_t read = ReadSample(sample, true, probe);
        if (read != TAVRIN_GALLERY_OK) return read;
        EnrollOutcome outcome;
        const GalleryResult r = gallery->gallery.Enroll(request, probe, outcome);
        // The record is filled on success and also for three refusals, so that a caller can see
        // figures such as the quality or the check score behind them. For other codes *result
        // keeps its old content.
        if (result && (r == GalleryResult::kOk || r == GalleryResult::kOtherFinger || r == GalleryResult::kLowQuality ||
                       r == GalleryResult::kFingerFull))
            *result = TavrinGalleryEnrollResult{outcome.impression, outcome.quality, outcome.replaced, outcome.checkScore,
                                                outcome.minutiae};
        return Code(r);
    });
}

// Finger and impression are passed on without a range check because they carry special values:
// finger -1 selects the whole subject and impression 0 the whole finger.
TAVRIN_GALLERY_API int32_t TavrinGallery_Remove(TavrinGallery *gallery, const char *subjectId, int32_t finger,
                                                int32_t impression, int32_t *removed) {
    if (!gallery) return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        std::string subject;
        if (!SubjectText(subjectId, subject)) return TAVRIN_GALLERY_ERR_ARGUMENT;
        int count = 0;
        const GalleryResult r = gallery->gallery.Remove(subject, finger, impression, count);
        // Written whatever the engine answered, starting from 0, so the count can be read after a
        // failed removal too. A refused subject id returns earlier and leaves *removed alone.
        if (removed) *removed = count;
        return Code(r);
    });
}

TAVRIN_GALLERY_API int32_t TavrinGallery_Count(TavrinGallery *gallery, TavrinGalleryCounts *counts) {
    if (!gallery || !counts) return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        const GalleryCounts c = gallery->gallery.Count();
        *counts = TavrinGalleryCounts{c.subjects, c.fingers, c.impressions};
        return TAVRIN_GALLERY_OK;
    });
}

// Returns the impressions as one allocated block, which the caller releases with
// TavrinGallery_FreeImpressionList. *list is set only on success.
TAVRIN_GALLERY_API int32_t TavrinGallery_List(TavrinGallery *gallery, const char *subjectId,
                                              TavrinGalleryImpressionList **list) {
    if (!gallery || !list) return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        std::string subject;
        // A null id means every impression and leaves subject empty, which is how the engine
        // expects that request. An id that is given must be a valid one.
        if (subjectId && !SubjectText(subjectId, subject)) return TAVRIN_GALLERY_ERR_ARGUMENT;
        std::vector<ImpressionInfo> items;
        const GalleryResult r = gallery->gallery.List(subject, items);
        if (r != GalleryResult::kOk) return Code(r);
        // First pass: the exact room for the strings, which must match what CopyText writes below.
        // Subject "ab" with an empty source counts 3 + 1 = 4 bytes.
        std::size_t text = 0;
        for (const ImpressionInfo &i : items) text += i.subject.size() + 1 + i.source.size() + 1;
        const std::size_t head = sizeof(TavrinGalleryImpressionList);
        const std::size_t body = items.size() * sizeof(TavrinGalleryImpression);
        // The block holds the list head, then the item array, then the text. The text comes last
        // because characters need no alignment, so strings of odd length cannot misplace the
        // items. The last allocation of the call is this one, so nothing after it can throw and
        // lose the block.
        char *block = static_cast<char *>(::operator new(head + body + text));
        auto *out = new (block) TavrinGalleryImpressionList{static_cast<uint32_t>(items.size()), nullptr};
        auto *entries = reinterpret_cast<TavrinGalleryImpression *>(block + head);
        char *cursor = block + head + body;
        for (std::size_t k = 0; k < items.size(); ++k) {
            const ImpressionInfo &i = items[k];
            // The memory is raw, so each item is constructed in place, zeroed, before its fields
            // are set.
            TavrinGalleryImpression &e = *new (&entries[k]) TavrinGalleryImpression{};
            e.SubjectId = CopyText(cursor, i.subject);
            e.FingerPosition = i.finger;
            e.Impression = i.impression;
            e.Quality = i.quality;
            e.MinutiaCount = i.minutiae;
            e.EnrolledAt = i.enrolledAt;
            e.Order = i.order;
            e.Source = CopyText(cursor, i.source);
        }
        // An empty list is still a real block to be freed, but its Items is null, so callers must
        // go by the count.
        out->Items = items.empty() ? nullptr : entries;
        *list = out;
        return TAVRIN_GALLERY_OK;
    });
}

// One release is enough because the strings and items lie inside the block. It pairs with the
// plain operator new used to build the list, and null is accepted.
TAVRIN_GALLERY_API void TavrinGallery_FreeImpressionList(TavrinGalleryImpressionList *list) { ::operator delete(list); }

// Copies out the stored feature template and record. Both buffers and both size pointers are
// optional, so a first call with null buffers learns the sizes and a second one fetches the data.
TAVRIN_GALLERY_API int32_t TavrinGallery_GetTemplate(TavrinGallery *gallery, const char *subjectId, int32_t finger,
                                                     int32_t impression, uint8_t *feature, uint32_t featureCapacity,
                                                     uint32_t *featureSize, uint8_t *record, uint32_t recordCapacity,
                                                     uint32_t *recordSize) {
    if (!gallery) return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        std::string subject;
        if (!SubjectText(subjectId, subject)) return TAVRIN_GALLERY_ERR_ARGUMENT;
        std::vector<std::uint8_t> f, r;
        const GalleryResult got = gallery->gallery.Templates(subject, finger, impression, f, r);
        if (got != GalleryResult::kOk) return Code(got);
        // The sizes are written before the capacities are tested. With a 500-byte feature and room
        // for 400, the call returns the argument error but *featureSize already says 500.
        if (featureSize) *featureSize = static_cast<uint32_t>(f.size());
        if (recordSize) *recordSize = static_cast<uint32_t>(r.size());
        // Both capacities are tested before either copy, so a call refused here has written to
        // neither buffer.
        if ((feature && featureCapacity < f.size()) || (record && recordCapacity < r.size()))
            return TAVRIN_GALLERY_ERR_ARGUMENT;
        // The empty case is skipped because an empty vector may have a null data pointer, which
        // memcpy must not be given.
        if (feature && !f.empty()) std::memcpy(feature, f.data(), f.size());
        if (record && !r.empty()) std::memcpy(record, r.data(), r.size());
        return TAVRIN_GALLERY_OK;
    });
}

TAVRIN_GALLERY_API int32_t TavrinGallery_Identify(TavrinGallery *gallery, const TavrinGalleryIdentifyParams *params,
                                                  const TavrinGallerySample *probe,
                                                  TavrinGalleryCandidateList **candidates) {
    if (!gallery || !probe || !candidates) return TAVRIN_GALLERY_ERR_ARGUMENT;
    // Without params the request keeps its own defaults: every finger, every core, the default
    // level and no prefilter.
    IdentifyRequest request;
    request.maxCandidates = kDefaultCandidates;
    if (params) {
        // Zero is legal for Threads, Level, PrefilterPercent and FingerPosition, where it selects
        // the default or switches the option off. MaxCandidates has no such meaning for 0 and must
        // be at least 1.
        if (params->MaxCandidates < 1 || params->MaxCandidates > kMaxCandidates || params->Threads < 0 ||
            params->Threads > kMaxThreads || params->Level < 0 || params->Level > kLevels ||
            params->PrefilterPercent < 0 || params->PrefilterPercent > 99 || params->FingerPosition < 0 ||
            params->FingerPosition > kMaxFingerPosition)
            return TAVRIN_GALLERY_ERR_ARGUMENT;
        request.finger = params->FingerPosition;
        request.maxCandidates = params->MaxCandidates;
        request.threads = params->Threads;
        // Level 0 becomes 5 here, so the engine receives a level from 1 up to kLevels.
        request.level = params->Level == 0 ? kDefaultLevel : params->Level;
        request.prefilterPercent = params->PrefilterPercent;
    }
    return Guard([&] {
        SampleTemplate sample;
        const int32_t read = ReadSample(probe, false, sample);
        if (read != TAVRIN_GALLERY_OK) return read;
        std::vector<Candidate> found;
        std::int64_t compared = 0;
        const GalleryResult r = gallery->gallery.Identify(request, sample, found, compared);
        if (r != GalleryResult::kOk) return Code(r);
        // The same one-block layout as in List: head, items, text. Each candidate carries one
        // string, so only the subjects are summed.
        std::size_t text = 0;
        for (const Candidate &c : found) text += c.subject.size() + 1;
        const std::size_t head = sizeof(TavrinGalleryCandidateList);
        const std::size_t body = found.size() * sizeof(TavrinGalleryCandidate);
        char *block = static_cast<char *>(::operator new(head + body + text));
        auto *out = new (block) TavrinGalleryCandidateList{static_cast<uint32_t>(found.size()), nullptr, compared};
        auto *items = reinterpret_cast<TavrinGalleryCandidate *>(block + head);
        char *cursor = block + head + body;
        for (std::size_t k = 0; k < found.size(); ++k) {
            const Candidate &c = found[k];
            // Values in braces are evaluated left to right, and CopyText returns the start of the
            // copy, so SubjectId points into this same block and lives exactly as long as the
            // list.
            new (&items[k]) TavrinGalleryCandidate{CopyText(cursor, c.subject), c.score, c.pairs, c.level, c.finger,
                                                   c.impression};
        }
        out->Items = found.empty() ? nullptr : items;
        *candidates = out;
        return TAVRIN_GALLERY_OK;
    });
}

TAVRIN_GALLERY_API void TavrinGallery_FreeCandidateList(TavrinGalleryCandidateList *candidates) {
    ::operator delete(candidates);
}

// Compares a probe with one named subject. Unlike Identify, level has no default here: 0 is
// refused and the caller must choose 1 up to kLevels.
TAVRIN_GALLERY_API int32_t TavrinGallery_Verify(TavrinGallery *gallery, const char *subjectId, int32_t finger,
                                                int32_t level, const TavrinGallerySample *probe,
                                                TavrinGalleryVerifyResult *result) {
    if (!gallery || !probe || !result || level < 1 || level > kLevels || finger < 0 || finger > kMaxFingerPosition)
        return TAVRIN_GALLERY_ERR_ARGUMENT;
    return Guard([&] {
        std::string subject;
        if (!SubjectText(subjectId, subject)) return TAVRIN_GALLERY_ERR_ARGUMENT;
        SampleTemplate sample;
        const int32_t read = ReadSample(probe, false, sample);
        if (read != TAVRIN_GALLERY_OK) return read;
        VerifyOutcome outcome;
        const GalleryResult r = gallery->gallery.Verify(subject, finger, level, sample, outcome);
        // The match decision travels in the record, not in the code. On an error *result is left
        // untouched, so Matched may be read only after OK.
        if (r != GalleryResult::kOk) return Code(r);
        *result = TavrinGalleryVerifyResult{outcome.matched ? 1 : 0, outcome.score,  outcome.pairs,
                                            outcome.finger,          outcome.impression, outcome.compared};
        return TAVRIN_GALLERY_OK;
    });
}

}  // extern "C"
