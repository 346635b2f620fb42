// Tavrin_SegmentImage: cuts up to two upright finger images of the requested size out of a
// two-finger image.
#include <cstdlib>
#include <memory>
#include <new>

#include "frame/Abi.h"
#include "segment/SegmentFingers.h"
#include "tavrin.h"

using namespace tavrin;

namespace {

// Matches the malloc and calloc calls below. The blocks end up with the application and come back
// through Tavrin_FreeSegImage, which uses std::free, so they must not be allocated with new.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

}  // namespace

extern "C" {

// The requested size must be at least 100 each way and strictly smaller than the image: a 500-wide
// finger from a 500-wide image is refused. The handle is only tested for null; no context is read.
TAVRIN_API uint32_t Tavrin_SegmentImage(TAVRIN_HANDLE h, const ScanImage *image, uint32_t width, uint32_t height,
                                        SegmentedImage *segOut) {
    if (!h) return TAVRIN_ERR_NULL_HANDLE;
    TAVRIN_GUARDED_BEGIN
    if (!image || !segOut || image->Width <= width || image->Height <= height || width < 100 || height < 100)
        return Report(TAVRIN_ERR_BAD_ARGUMENT);
    // The pixels are read, so they must be there; sides beyond the segmentation's limit are
    // refused before anything of the requested size is allocated.
    if (!image->Pixels || image->Width > static_cast<uint32_t>(kSegmentMaxSide) ||
        image->Height > static_cast<uint32_t>(kSegmentMaxSide))
        return Report(TAVRIN_ERR_BAD_ARGUMENT);

    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;
    // Zeroed, so the second entry has null Pixels when one finger is found.
    Malloced<SegmentedFinger> fingers(static_cast<SegmentedFinger *>(std::calloc(2, sizeof(SegmentedFinger))));
    Malloced<std::uint8_t> pixels1(static_cast<std::uint8_t *>(std::malloc(pixelCount)));
    Malloced<std::uint8_t> pixels2(static_cast<std::uint8_t *>(std::malloc(pixelCount)));
    // Whichever allocations succeeded are freed by their owners on return.
    if (!fingers || !pixels1 || !pixels2) {
        segOut->Fingers = nullptr;
        return Report(TAVRIN_ERR_NO_MEMORY);
    }

    // The targets only borrow the pixel blocks; pixels1 and pixels2 stay the owners until the
    // results are handed over.
    FingerTarget first{pixels1.get(), pixelCount, static_cast<int>(width), static_cast<int>(height), {}};
    FingerTarget second{pixels2.get(), pixelCount, static_cast<int>(width), static_cast<int>(height), {}};
    const ConstByteMap source(image->Pixels, static_cast<int>(image->Width), static_cast<int>(image->Height));
    const int result = SegmentFingers(source, first, second);

    switch (result) {
        // A null Fingers makes a later Tavrin_FreeSegImage on this structure do nothing, so the
        // caller may release it after a failed cut.
        case kSegmentNoFinger: segOut->Fingers = nullptr; return Report(TAVRIN_ERR_NO_FINGER);
        case kSegmentTooMany: segOut->Fingers = nullptr; return Report(TAVRIN_ERR_TOO_MANY_FINGERS);
        case kSegmentNoMemory: segOut->Fingers = nullptr; return Report(TAVRIN_ERR_NO_MEMORY);
        case kSegmentRefused: return Report(TAVRIN_ERR_BAD_ARGUMENT);  // not reached after the checks above
        default: break;
    }

    const int count = result == kSegmentOneFinger ? 1 : 2;
    const FingerTarget *targets[2] = {&first, &second};
    Malloced<std::uint8_t> *buffers[2] = {&pixels1, &pixels2};
    for (int k = 0; k < count; ++k) {
        SegmentedFinger &f = fingers.get()[k];
        for (int i = 0; i < 8; ++i) f.Placement[i] = targets[k]->placement[i];
        f.Width = width;
        f.Height = height;
        // Ownership moves to the entry here. With one finger, pixels2 keeps its block and frees it
        // on return. Nothing between this point and fingers.release() may throw, or the released
        // pixels would have no owner.
        f.Pixels = buffers[k]->release();
    }
    segOut->Count = static_cast<std::uint8_t>(count);
    segOut->Fingers = fingers.release();
    return Report(TAVRIN_OK);
    TAVRIN_GUARDED_END_TAVRIN
}

}  // extern "C"
