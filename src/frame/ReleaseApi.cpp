// Tavrin_FreeImage, Tavrin_FreeTemplates, Tavrin_FreeSegImage: the handle is not examined;
// each call reports 0.
#include <cstdlib>

#include "frame/Abi.h"
#include "frame/Ownership.h"
#include "tavrin.h"

using namespace tavrin;

extern "C" {

TAVRIN_API uint32_t Tavrin_FreeImage(TAVRIN_HANDLE, ScanImage *image) {
    ReleaseImage(image, std::free);
    return Report(TAVRIN_OK);
}

TAVRIN_API uint32_t Tavrin_FreeTemplates(TAVRIN_HANDLE, TemplateSet *set) {
    ReleaseTemplates(set, std::free);
    return Report(TAVRIN_OK);
}

TAVRIN_API uint32_t Tavrin_FreeSegImage(TAVRIN_HANDLE, SegmentedImage *seg) {
    ReleaseSegmentedImage(seg, std::free);
    return Report(TAVRIN_OK);
}

}  // extern "C"
