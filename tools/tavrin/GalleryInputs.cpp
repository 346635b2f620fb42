/*
 * Turns file paths into samples for the gallery interface and holds the small parsers and the open
 * helper the gallery commands share. LoadGalleryInputs tries each path as a template first and as
 * an image second, and Sample later wraps whichever bytes were kept. Errors stay with their input
 * instead of ending the batch, so callers check each error before using a sample.
 */
#include "GalleryInputs.h"

#include <cstdio>
#include <cstdlib>

#include "Batch.h"
#include "Command.h"
#include "TemplateFiles.h"
#include "imageio/ImageFile.h"

namespace tavrin::cli {

// Empty template bytes select the image form, so an image that yielded no template is passed on as
// pixels. The sample only borrows this input's buffers.
TavrinGallerySample GalleryInput::Sample() const {
    TavrinGallerySample s{};
    if (bytes.empty()) {
        s.Kind = TAVRIN_GALLERY_SAMPLE_IMAGE;
        s.Data = pixels.data();
        s.Size = static_cast<std::uint32_t>(pixels.size());
        s.Width = static_cast<std::uint32_t>(width);
        s.Height = static_cast<std::uint32_t>(height);
        return s;
    }
    s.Kind = TAVRIN_GALLERY_SAMPLE_TEMPLATE;
    s.Data = bytes.data();
    s.Size = static_cast<std::uint32_t>(bytes.size());
    s.TemplateType = templateType;
    s.Quality = quality;
    return s;
}

// Results keep the order of paths, whatever order the workers finish in, because each call writes
// only its own inputs[k] and uses its own worker's extractor. That is why no lock is needed here.
std::vector<GalleryInput> LoadGalleryInputs(const std::vector<std::string> &paths, unsigned threads, bool rate,
                                            const char *label) {
    std::vector<GalleryInput> inputs(paths.size());
    const unsigned workers = WorkerCount(threads);
    std::vector<WorkerExtractor> extractors(workers);
    Progress progress(label, paths.size());
    const std::vector<std::size_t> failed = ParallelFor(
        paths.size(), workers,
        [&](std::size_t k, unsigned worker) {
            GalleryInput &in = inputs[k];
            in.path = paths[k];
            TemplateFile file;
            std::string templateError;
            if (ReadTemplateFile(in.path, file, templateError)) {
                in.templateType = file.type;
                in.bytes = std::move(file.bytes);
                return;
            }
            io::GreyImage image;
            std::string imageError;
            if (!io::ReadImage(in.path, image, imageError)) {
                in.error = templateError + "; " + imageError;
                return;
            }
            in.fromImage = true;
            Extracted x = extractors[worker].Extract(image.pixels.data(), image.width, image.height, rate);
            if (x.result == 0) {
                in.bytes = std::move(x.featureTemplate);
                in.quality = rate ? x.quality : -1;
                in.templateType = TAVRIN_GALLERY_TEMPLATE_FEATURE600;
            } else {
                in.width = image.width;
                in.height = image.height;
                in.pixels = std::move(image.pixels);
            }
        },
        [&](std::size_t done) { progress.Update(done); });
    progress.Finish();
    // Indexes that ParallelFor hands back as failed get a general message in place of whatever
    // their input held.
    for (const std::size_t k : failed) inputs[k].error = paths[k] + ": could not be read";
    return inputs;
}

// For example, data/db_101_3.bmp gives subject db_101 and impression 3. A leading dot does not
// count as an extension, a name starting with its only '_' is refused, and a part that does not
// begin with a number gives impression 0.
bool SubjectFromName(const std::string &path, std::string &subject, int &impression) {
    std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    const std::size_t cut = name.find_last_of('_');
    if (cut == std::string::npos || cut == 0) return false;
    subject = name.substr(0, cut);
    impression = std::atoi(name.c_str() + cut + 1);
    return true;
}

// The range is checked on the long before the cast, so nothing is cut off, and trailing characters
// as in 5x are refused. out keeps its old value on failure, which preserves a caller's default.
bool ParseInt(const std::string &text, long lo, long hi, int &out) {
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

int OpenGalleryOrReport(const std::string &path, std::uint32_t flags, TavrinGallery **gallery) {
    const std::int32_t r = TavrinGallery_Open(path.c_str(), flags, gallery);
    if (r == TAVRIN_GALLERY_OK) return kExitOk;
    std::fprintf(stderr, "tavrin: %s: %s (%s)\n", path.c_str(), TavrinGallery_ResultMessage(r), TavrinGallery_ResultName(r));
    return r == TAVRIN_GALLERY_ERR_MEMORY || r == TAVRIN_GALLERY_ERR_INTERNAL ? kExitFailure : kExitUsage;
}

}  // namespace tavrin::cli
