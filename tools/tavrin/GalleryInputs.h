// Inputs of the gallery commands: image or template files read and, for images, extracted on
// every core (each worker with its own extractor), ready to hand to the gallery interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tavrin_gallery.h"

namespace tavrin::cli {

struct GalleryInput {
    std::string path;
    std::string error;                  // set when the file could not be read at all
    bool fromImage = false;
    std::uint32_t templateType = TAVRIN_GALLERY_TEMPLATE_FEATURE600;
    std::vector<std::uint8_t> bytes;    // the template (empty when extraction found nothing)
    std::int32_t quality = -1;
    int width = 0, height = 0;          // images whose extraction failed keep their pixels,
    std::vector<std::uint8_t> pixels;   // so that the gallery reports the refusal itself

    // The sample for the gallery interface (valid while this input lives).
    TavrinGallerySample Sample() const;
};

// Reads every path (templates as they are, images extracted, and rated when rate is set) on
// `threads` workers (0 = every core), with a progress line labelled `label`.
std::vector<GalleryInput> LoadGalleryInputs(const std::vector<std::string> &paths, unsigned threads, bool rate,
                                            const char *label);

// --id-from-name: the subject id is the file name's part before the last '_' (without folder
// and extension), the impression number the part after it; false when the name has no '_'.
bool SubjectFromName(const std::string &path, std::string &subject, int &impression);


// Reads a whole number within lo..hi; false when the text is not one.
bool ParseInt(const std::string &text, long lo, long hi, int &out);

// Opens a gallery or prints why it cannot and returns the exit code to end with (0 = opened).
int OpenGalleryOrReport(const std::string &path, std::uint32_t flags, TavrinGallery **gallery);

}  // namespace tavrin::cli
