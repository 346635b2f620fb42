/*
 * Gives back the buffers held by the library's output structures. Inner buffers go before the
 * array that points to them, since the array is needed to find them. Pointers are set to null
 * after release, so a second call on the same structure does nothing; the counts keep their
 * values.
 */
#include "frame/Ownership.h"

#include "common/SecureZero.h"

namespace tavrin {

void ReleaseImage(ScanImage *image, ReleaseFn release) {
    if (image && image->Pixels) {
        release(image->Pixels);
        image->Pixels = nullptr;
    }
}

void ReleaseTemplates(TemplateSet *set, ReleaseFn release) {
    if (!set || !set->Entries || set->Count == 0) return;
    for (unsigned i = 0; i < set->Count; ++i) {
        TemplateEntry &entry = set->Entries[i];
        if (entry.Data && entry.Size > 0) {
            // The wipe must come first: the block may not be touched once it has been released.
            SecureZero(entry.Data, entry.Size);
            release(entry.Data);
            entry.Data = nullptr;
        }
    }
    release(set->Entries);
    set->Entries = nullptr;
}

void ReleaseSegmentedImage(SegmentedImage *seg, ReleaseFn release) {
    if (!seg || !seg->Fingers || seg->Count == 0) return;
    // The array always has two entries; only the first Count carry pixels.
    for (unsigned i = 0; i < seg->Count && i < 2; ++i) {
        if (seg->Fingers[i].Pixels) {
            release(seg->Fingers[i].Pixels);
            seg->Fingers[i].Pixels = nullptr;
        }
    }
    release(seg->Fingers);
    seg->Fingers = nullptr;
}

}  // namespace tavrin
