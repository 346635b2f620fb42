// Release of the buffers the library hands to the application. Every buffer of a ScanImage,
// TemplateSet or SegmentedImage that the library fills comes from std::malloc.
#include <cstdlib>

#include "common/SecureZero.h"
#include "frame/Abi.h"
#include "tavrin.h"

using namespace tavrin;

extern "C" {

TAVRIN_API uint32_t Tavrin_FreeImage(TAVRIN_HANDLE, ScanImage *image) {
    if (image && image->Pixels) {
        std::free(image->Pixels);
        image->Pixels = nullptr;
    }
    return Report(TAVRIN_OK);
}

TAVRIN_API uint32_t Tavrin_FreeTemplates(TAVRIN_HANDLE, TemplateSet *set) {
    if (set && set->Entries && set->Count > 0) {
        for (unsigned i = 0; i < set->Count; ++i) {
            TemplateEntry &entry = set->Entries[i];
            if (entry.Data && entry.Size > 0) {
                SecureZero(entry.Data, entry.Size);
                std::free(entry.Data);
                entry.Data = nullptr;
            }
        }
        std::free(set->Entries);
        set->Entries = nullptr;
    }
    return Report(TAVRIN_OK);
}

TAVRIN_API uint32_t Tavrin_FreeSegImage(TAVRIN_HANDLE, SegmentedImage *seg) {
    if (seg && seg->Fingers && seg->Count > 0) {
        for (unsigned i = 0; i < seg->Count && i < 2; ++i) {
            if (seg->Fingers[i].Pixels) {
                std::free(seg->Fingers[i].Pixels);
                seg->Fingers[i].Pixels = nullptr;
            }
        }
        std::free(seg->Fingers);
        seg->Fingers = nullptr;
    }
    return Report(TAVRIN_OK);
}

}  // extern "C"
