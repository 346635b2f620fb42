// tavrin digest DIR...: a fingerprint of what the library computes for a set of images, one
// line per image and per comparison, so that two builds (Linux and Windows, Release and Debug)
// can be compared with diff. For every PGM file under the folders, in sorted order, it prints
// the file name below the folder (led by the folder's name), the extraction result, the template length and
// minutia count, and a 64-bit FNV-1a hash of the template bytes; for every pair of
// consecutive images it prints the result, score and pair count of FCD_CompareTwo; every image
// is rated, and images larger than two 500 x 500 fingers are segmented too. With
// --first N only the first N images of each folder are taken.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Command.h"
#include "imageio/ImageFile.h"
#include "tavrin.h"

namespace tavrin::cli {
namespace {

constexpr const char *kUsage = "digest [--first N] DIR...";
constexpr std::int32_t kTemplateCapacity = 400;

std::uint64_t Fnv1a(const std::uint8_t *bytes, std::size_t n) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

struct Entry {
    std::string name;  // folder name and path below it, with '/' separators on every platform
    std::filesystem::path path;
};

std::vector<Entry> ListImages(const std::vector<std::string> &folders, std::size_t first, bool &ok) {
    std::vector<Entry> entries;
    for (const std::string &folder : folders) {
        std::error_code ec;
        const std::filesystem::path root = std::filesystem::path(folder).lexically_normal();
        // Names start with the folder's own name, whatever path led to it.
        const std::filesystem::path label = root.has_filename() ? root.filename() : root.parent_path().filename();
        if (!std::filesystem::is_directory(root, ec)) {
            std::fprintf(stderr, "tavrin: %s is not a folder\n", folder.c_str());
            ok = false;
            continue;
        }
        std::vector<Entry> found;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            std::string ext = it->path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext != ".pgm") continue;
            found.push_back({(label / it->path().lexically_relative(root)).generic_string(), it->path()});
        }
        std::sort(found.begin(), found.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
        if (found.size() > first) found.resize(first);
        entries.insert(entries.end(), found.begin(), found.end());
    }
    return entries;
}

int RunDigest(const Args &input) {
    Args args = input;
    std::string firstText;
    std::size_t first = static_cast<std::size_t>(-1);
    if (TakeOption(args, "--first", firstText)) {
        char *end = nullptr;
        const unsigned long n = std::strtoul(firstText.c_str(), &end, 10);
        if (firstText.empty() || *end != '\0' || firstText[0] == '-') return Usage(kUsage);
        first = n;
    }
    if (args.empty()) return Usage(kUsage);
    bool ok = true;
    const std::vector<Entry> images = ListImages(args, first, ok);
    TAVRIN_HANDLE context = nullptr;
    if (Tavrin_Init(&context) != TAVRIN_OK) return kExitFailure;
    std::vector<std::uint8_t> previous;
    std::string previousName;
    for (const Entry &entry : images) {
        io::GreyImage image;
        std::string error;
        if (!io::ReadImage(entry.path.string(), image, error)) {
            std::printf("%s unreadable\n", entry.name.c_str());
            ok = false;
            previous.clear();
            continue;
        }
        std::vector<std::uint8_t> featureTemplate(kTemplateCapacity, 0);
        std::int32_t length = 0;
        FPD_initGlobal(image.width, image.height, 500, kTemplateCapacity);
        const std::int32_t result = FPD_Process(image.pixels.data(), featureTemplate.data(), &length, nullptr);
        FPD_freeGlobalMem();
        const std::size_t hashed = std::min<std::size_t>(featureTemplate.size(), length > 0 ? length : 0);
        std::printf("%s %dx%d extract=%d length=%d minutiae=%u template=%016llx", entry.name.c_str(), image.width,
                    image.height, result, length, featureTemplate[13],
                    static_cast<unsigned long long>(Fnv1a(featureTemplate.data(), hashed)));
        std::printf(" quality=%d", FPD_CalcQuality(image.width, image.height, image.pixels.data(),
                                                   result == 0 ? featureTemplate.data() : nullptr));
        // Images large enough to hold two 500 x 500 fingers are also segmented.
        if (image.width > 500 && image.height > 500) {
            ScanImage scan{static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                           TAVRIN_IMAGE_TWO_FINGER, image.pixels.data()};
            SegmentedImage seg{};
            const std::uint32_t r = Tavrin_SegmentImage(context, &scan, 500, 500, &seg);
            std::printf(" segment=%u", r);
            for (int f = 0; r == TAVRIN_OK && f < seg.Count; ++f) {
                std::printf(" finger%d=", f + 1);
                for (int i = 0; i < 8; ++i) std::printf("%s%d", i ? "," : "", seg.Fingers[f].Placement[i]);
                std::printf(":%016llx", static_cast<unsigned long long>(Fnv1a(seg.Fingers[f].Pixels, 500u * 500u)));
            }
            Tavrin_FreeSegImage(context, &seg);
        }
        std::printf("\n");
        if (result != 0) {
            previous.clear();
            continue;
        }
        if (!previous.empty()) {
            std::int32_t score = 0, pairs = 0;
            const std::int32_t r = FCD_CompareTwo(previous.data(), featureTemplate.data(), &score, &pairs);
            std::printf("  %s~%s compare=%d score=%d pairs=%d\n", previousName.c_str(), entry.name.c_str(), r, score,
                        pairs);
        }
        previous = featureTemplate;
        previousName = entry.name;
    }
    Tavrin_Terminate(&context);
    std::printf("%zu images\n", images.size());
    return ok ? kExitOk : kExitUsage;
}

}  // namespace
TAVRIN_COMMAND("digest", kUsage, "print template hashes and comparison scores of the PGM images under folders",
               RunDigest);
}  // namespace tavrin::cli
