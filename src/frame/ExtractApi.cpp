// Exported low-level extractor functions. They take no lock: a caller sequences
// FPD_initGlobal, FPD_Process and FPD_freeGlobalMem by hand and must not run them
// concurrently with each other or with the processing entry points.
#include "tavrin.h"

#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"

using namespace tavrin;

extern "C" {

TAVRIN_API int32_t FPD_PreInit(void) { return 0; }

// Returns 0 whether or not the configuration took effect (it refuses while configured, and
// for sizes outside 1..32767, which leave the extractor unconfigured).
TAVRIN_API int32_t FPD_initGlobal(int32_t width, int32_t height, int32_t resolution, int32_t capacity) {
    ConfigureExtractor(Extractor(), width, height, resolution, capacity);
    return 0;
}

TAVRIN_API int32_t FPD_Process(const uint8_t *image, uint8_t *templateOut, int32_t *templateLength, void * /*reserved*/) {
    try {
        return RunExtraction(Extractor(), image, templateOut, templateLength);
    } catch (...) {
        return kExtractOutOfMemory;  // nothing but allocation can throw inside a run
    }
}

TAVRIN_API int32_t FPD_freeGlobalMem(void) {
    ReleaseExtractor(Extractor());
    return 0;
}

TAVRIN_API int32_t FPD_freeGlobal(void) { return 0; }

// The extractor computes no liveness measure.
TAVRIN_API int32_t FPD_GetProbOfFaking(void) { return 0; }

}  // extern "C"
