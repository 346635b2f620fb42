// Exported quality rating of an image and the template extracted from it. The rating keeps
// its working maps per call and reads no extractor state, so it needs no lock.
#include "tavrin.h"

#include "quality/RateImageQuality.h"

extern "C" {

// 0 for unusable arguments (sizes below 1, no image) and when the working maps cannot be
// allocated; a null template rates as one without minutiae.
TAVRIN_API int32_t FPD_CalcQuality(int32_t width, int32_t height, const uint8_t *image, const uint8_t *featureTemplate) {
    try {
        return tavrin::RateImageQuality(width, height, image, featureTemplate);
    } catch (...) {
        return 0;
    }
}

}  // extern "C"
