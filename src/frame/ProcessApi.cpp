// Tavrin_Process, Tavrin_GetQualityInfo, Tavrin_CompareTwo: images to templates and ratings,
// templates to a decision. Two-finger images are cut into two 500 x 500 finger images first.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/SecureZero.h"
#include "extract/ExtractTemplateLocked.h"
#include "frame/Abi.h"
#include "frame/CompareTyped.h"
#include "frame/Finishing.h"
#include "frame/ScanContext.h"
#include "segment/SegmentFingers.h"
#include "tavrin.h"

using namespace tavrin;

namespace {

constexpr int kFingerSide = 500;
// One byte per pixel, so 500 x 500 gives 250000 bytes.
constexpr std::size_t kFingerBytes = static_cast<std::size_t>(kFingerSide) * kFingerSide;
constexpr std::uint32_t kOneFingerFound = 516;  // internal only: callers turn it into success

// The fingers of an image: the image itself, or the one or two fingers cut out of a
// two-finger image.
struct FingerImages {
    // CutIntoFingers allocates both buffers even when it finds one finger; count tells how many
    // hold a result.
    std::vector<std::uint8_t> buffers[2];
    int count = 0;
};

// Result 0 with fingers, or the code for the caller.
std::uint32_t CutIntoFingers(const ScanImage &image, FingerImages &fingers) {
    if (!image.Pixels || image.Width == 0 || image.Height == 0) return TAVRIN_ERR_BAD_ARGUMENT;
    FingerTarget targets[2];
    for (int i = 0; i < 2; ++i) {
        // The target keeps a raw pointer into this vector, so the vector must not be resized or
        // reassigned until segmentation is done.
        fingers.buffers[i].assign(kFingerBytes, 255);
        targets[i].pixels = fingers.buffers[i].data();
        targets[i].capacity = kFingerBytes;
        targets[i].width = kFingerSide;
        targets[i].height = kFingerSide;
    }
    const ConstByteMap source(image.Pixels, static_cast<int>(image.Width), static_cast<int>(image.Height));
    // An image with a side above kSegmentMaxSide gets kSegmentRefused here without SegmentFingers
    // being run, so both kinds of refusal leave through the same case below.
    const int result = image.Width > static_cast<std::uint32_t>(kSegmentMaxSide) ||
                               image.Height > static_cast<std::uint32_t>(kSegmentMaxSide)
                           ? kSegmentRefused
                           : SegmentFingers(source, targets[0], targets[1]);
    switch (result) {
        case kSegmentNoFinger: return TAVRIN_ERR_NO_FINGER;
        case kSegmentTooMany: return TAVRIN_ERR_TOO_MANY_FINGERS;
        // Refused only for an image too large to segment (an image smaller than the finger
        // images is cut like any other: their windows are white past its edges).
        case kSegmentRefused: return TAVRIN_ERR_BAD_ARGUMENT;
        case kSegmentNoMemory: return TAVRIN_ERR_NO_MEMORY;
        // This code is not TAVRIN_OK, so a caller that tests for TAVRIN_OK alone would treat a
        // single finger as an error. Process and Rate both accept the two values.
        case kSegmentOneFinger: fingers.count = 1; return kOneFingerFound;
        // Every result not named above counts as two fingers. A new failure code from
        // SegmentFingers needs its own case, or it would pass as success.
        default: fingers.count = 2; return TAVRIN_OK;
    }
}

// Template copies being built for a TemplateSet: on any failure every copy is zeroed and
// freed, and so is the array; on success the caller's set takes them over.
class TemplateSetBuilder {
public:
    // At least one entry is requested even for capacity 0, because calloc may return null for an
    // empty request and ok() reads null as out of memory.
    explicit TemplateSetBuilder(std::size_t capacity)
        : entries_(static_cast<TemplateEntry *>(std::calloc(capacity ? capacity : 1, sizeof(TemplateEntry)))),
          capacity_(capacity) {}
    // After HandTo entries_ is null, so nothing the caller now owns is freed here.
    ~TemplateSetBuilder() {
        if (!entries_) return;
        for (std::size_t i = 0; i < count_; ++i) {
            SecureZero(entries_[i].Data, entries_[i].Size);
            std::free(entries_[i].Data);
        }
        std::free(entries_);
    }
    // A copied builder would free the same blocks twice.
    TemplateSetBuilder(const TemplateSetBuilder &) = delete;
    TemplateSetBuilder &operator=(const TemplateSetBuilder &) = delete;

    bool ok() const { return entries_ != nullptr; }

    // Appends a private copy of the data; false means the set is full or memory ran out. count_
    // rises only once the copy is complete, so the destructor does not meet a half-made entry. For
    // size 0 the data pointer is not read and may be null, and a one-byte block is allocated so
    // that a null from malloc still means failure.
    bool Add(std::uint32_t fingerPosition, const std::uint8_t *data, std::uint32_t size) {
        if (count_ >= capacity_) return false;
        std::uint8_t *copy = static_cast<std::uint8_t *>(std::malloc(size ? size : 1));
        if (!copy) return false;
        if (size) std::memcpy(copy, data, size);
        entries_[count_++] = TemplateEntry{fingerPosition, size, copy};
        return true;
    }

    // Moves the array and its copies to the caller's set and leaves the builder empty. The count
    // is narrowed to one byte, which is exact because Process refuses more than 255 entries
    // beforehand. TemplateType is not touched here: Process has already set it.
    void HandTo(TemplateSet &set) {
        set.Entries = entries_;
        set.Count = static_cast<std::uint8_t>(count_);
        entries_ = nullptr;
        count_ = 0;
    }

private:
    TemplateEntry *entries_;
    std::size_t capacity_;
    std::size_t count_ = 0;
};

// Builds the output set in a fixed order: the new template or templates first, then copies of the
// extra entries in their own order. Everything is collected in a TemplateSetBuilder, so a return
// at any point before HandTo discards the partial set and the caller sees no half-filled result.
std::uint32_t Process(ScanContext &context, const ProcessParams &params, const ScanImage &image,
                      TemplateSet &templatesOut, const TemplateSet *extra) {
    const std::size_t e = extra ? extra->Count : 0;
    if (e > 0 && !extra->Entries) return TAVRIN_ERR_BAD_ARGUMENT;
    const std::size_t fresh = image.Kind == TAVRIN_IMAGE_TWO_FINGER ? 2 : 1;
    // The set's count is one byte: more than 255 entries cannot be handed out.
    if (fresh + e > 255) return TAVRIN_ERR_BAD_ARGUMENT;
    // Emptied before the first step that can fail, so after a later error the set has no entries
    // to release. The two refusals above leave the caller's set as it was.
    templatesOut.Count = 0;
    templatesOut.Entries = nullptr;
    templatesOut.TemplateType = static_cast<std::uint32_t>(params.TemplateType);

    FingerImages fingers;
    const std::uint8_t *images[2] = {image.Pixels, nullptr};
    int width = static_cast<int>(image.Width), height = static_cast<int>(image.Height), count = 1;
    if (image.Kind == TAVRIN_IMAGE_TWO_FINGER) {
        const std::uint32_t cut = CutIntoFingers(image, fingers);
        if (cut != TAVRIN_OK && cut != kOneFingerFound) return cut;
        count = fingers.count;
        images[0] = fingers.buffers[0].data();
        images[1] = fingers.buffers[1].data();
        // The cut fingers replace the original image from here on, so the extractor must be given
        // their size and not that of the source.
        width = height = kFingerSide;
    }

    TemplateSetBuilder set(static_cast<std::size_t>(count) + e);
    if (!set.ok()) return TAVRIN_ERR_NO_MEMORY;
    std::uint8_t scratch[kLockedOutputBytes];
    for (int i = 0; i < count; ++i) {
        // Cleared for each finger, so that no bytes of the previous template remain behind a
        // shorter one.
        std::memset(scratch, 0, sizeof scratch);
        std::int32_t length = 0;
        const std::int32_t r = ExtractTemplateLocked(&context, params.TemplateType, static_cast<std::int32_t>(image.Kind),
                                                     static_cast<std::int32_t>(params.FingerPosition[i]), width, height,
                                                     images[i], scratch, &length, ProcessingFinishing());
        // The length must be within 1 to kLockedOutputBytes before Add copies that many bytes out
        // of scratch.
        if (r != 0 || length <= 0 || length > kLockedOutputBytes) return TAVRIN_ERR_EXTRACTION;
        if (!set.Add(params.FingerPosition[i], scratch, static_cast<std::uint32_t>(length))) return TAVRIN_ERR_NO_MEMORY;
    }
    for (std::size_t i = 0; i < e; ++i) {
        const TemplateEntry &x = extra->Entries[i];
        // An extra entry of size 0 may have a null pointer and is carried over as an empty entry;
        // a stated size without data is an error.
        if (x.Size > 0 && !x.Data) return TAVRIN_ERR_BAD_ARGUMENT;
        if (!set.Add(x.FingerPosition, x.Data, x.Size)) return TAVRIN_ERR_NO_MEMORY;
    }
    set.HandTo(templatesOut);
    return TAVRIN_OK;
}

// Rates the whole image, or each cut finger of a two-finger image. The result is zeroed first, so
// a failed cut leaves Count at 0 and a single finger leaves the second rating at 0.
std::uint32_t Rate(ScanContext &context, const ScanImage &image, QualityInfo &out) {
    std::memset(&out, 0, sizeof out);
    const RateImageFn rate = ProcessingFinishing().rate;
    if (image.Kind != TAVRIN_IMAGE_TWO_FINGER) {
        out.Count = 1;
        out.Quality[0] = static_cast<std::uint8_t>(
            RateImageLocked(&context, static_cast<std::int32_t>(image.Width), static_cast<std::int32_t>(image.Height),
                            image.Pixels, rate) & 0xFF);
        return TAVRIN_OK;
    }
    FingerImages fingers;
    const std::uint32_t cut = CutIntoFingers(image, fingers);
    if (cut != TAVRIN_OK && cut != kOneFingerFound) return cut;
    out.Count = static_cast<std::uint8_t>(fingers.count);
    for (int i = 0; i < fingers.count; ++i) {
        out.Quality[i] = static_cast<std::uint8_t>(
            RateImageLocked(&context, kFingerSide, kFingerSide, fingers.buffers[i].data(), rate) & 0xFF);
    }
    return TAVRIN_OK;
}

}  // namespace

extern "C" {

TAVRIN_API uint32_t Tavrin_Process(TAVRIN_HANDLE h, const ProcessParams *params, const ScanImage *image,
                                   TemplateSet *templatesOut, const TemplateSet *extra) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    if (!params || !image || !templatesOut) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    // Types 0 to 3 are accepted; the field is signed, so both ends need a test.
    if (params->TemplateType < 0 || params->TemplateType > 3) return Report(TAVRIN_ERR_TEMPLATE_TYPE);
    TAVRIN_GUARDED_BEGIN
    return Report(Process(*context, *params, *image, *templatesOut, extra));
    TAVRIN_GUARDED_END_TAVRIN
}

TAVRIN_API uint32_t Tavrin_GetQualityInfo(TAVRIN_HANDLE h, const ScanImage *image, uint8_t structType,
                                          QualityInfo *out) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    if (!image || !out) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    if (structType != 0) return Report(TAVRIN_ERR_STRUCT_TYPE);
    TAVRIN_GUARDED_BEGIN
    return Report(Rate(*context, *image, *out));
    TAVRIN_GUARDED_END_TAVRIN
}

TAVRIN_API uint32_t Tavrin_CompareTwo(TAVRIN_HANDLE h, uint32_t type1, const TemplateEntry *t1, uint32_t type2,
                                      const TemplateEntry *t2, uint32_t level, uint32_t *scoreOut,
                                      uint32_t *secondOut) {
    ScanContext *context = ContextFromHandle(h);
    if (!context) return TAVRIN_ERR_NULL_HANDLE;
    // The types are unsigned, so an upper bound is enough; the level must lie in 1 to 9, as there
    // are nine thresholds and no level 0. The output pointers are not tested here and go to
    // CompareTyped as given.
    if (!t1 || !t2 || type1 > 3 || type2 > 3 || level < 1 || level > 9) return Report(TAVRIN_ERR_BAD_ARGUMENT);
    TAVRIN_GUARDED_BEGIN
    return Report(CompareTyped(context->thresholds, type1, *t1, type2, *t2, level, scoreOut, secondOut));
    TAVRIN_GUARDED_END_TAVRIN
}

}  // extern "C"
