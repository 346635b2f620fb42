// Helpers of the gallery tests: a temporary folder per test, samples for the C interface,
// generated fingers with several impressions, and the templates of the real images
// (extracted once per test program, on every core).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "match/MatchTestUtil.h"
#include "quality/RateImageQuality.h"
#include "tavrin_gallery.h"
#include "template/FeatureTemplate.h"

namespace tavrin::test {

// A fresh folder removed with everything in it at the end of the test.
class TempFolder {
public:
    // The process id and test name keep parallel test programs apart, and leftovers under the same
    // name are cleared first. It must be built inside a running test, and only once per test,
    // since a second object would empty the first one's folder.
    TempFolder() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tavrin_gallery_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // The overload with an error code reports failure without throwing, as a destructor must
        // not let an exception escape.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened gives an empty vector, so callers should check for that before
// comparing contents.
inline std::vector<std::uint8_t> ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample only points into t, so the vector must outlive it and must not be resized while the
// sample is in use.
inline TavrinGallerySample TemplateSample(const std::vector<std::uint8_t> &t, int quality = 60,
                                          std::uint32_t type = TAVRIN_GALLERY_TEMPLATE_FEATURE600) {
    TavrinGallerySample s{};
    s.Kind = TAVRIN_GALLERY_SAMPLE_TEMPLATE;
    s.Data = t.data();
    s.Size = static_cast<std::uint32_t>(t.size());
    s.TemplateType = type;
    s.Quality = quality;
    return s;
}

// Points into pixels in the same way; the vector has to stay alive until the call that takes the
// sample has returned.
inline TavrinGallerySample ImageSample(const std::vector<std::uint8_t> &pixels, int width, int height) {
    TavrinGallerySample s{};
    s.Kind = TAVRIN_GALLERY_SAMPLE_IMAGE;
    s.Data = pixels.data();
    s.Size = static_cast<std::uint32_t>(pixels.size());
    s.Width = static_cast<std::uint32_t>(width);
    s.Height = static_cast<std::uint32_t>(height);
    return s;
}

// A FeatureTemplate of exactly its meaningful length.
inline std::vector<std::uint8_t> Trimmed(std::vector<std::uint8_t> t) {
    // The length is worked out from the template's own bytes, so t must already hold a filled
    // template.
    t.resize(TemplateLength(t.data()));
    return t;
}

// Impressions of generated fingers: `impressions` moved copies of each of `fingers` fingers.
inline std::vector<std::vector<std::vector<std::uint8_t>>> GeneratedFingers(int fingers, int impressions,
                                                                              unsigned seed) {
    // One generator serves all fingers in turn, so changing the number of impressions also changes
    // every finger after the first.
    std::mt19937 rng(seed);
    std::vector<std::vector<std::vector<std::uint8_t>>> out;
    for (int f = 0; f < fingers; ++f) {
        const FingerModel model = RandomFingerModel(rng);
        std::vector<Minutia> base = FingerMinutiae(rng, model, 40);
        SortByXDescending(base);
        std::vector<std::vector<std::uint8_t>> prints;
        for (int i = 0; i < impressions; ++i) {
            // Impression 0 is the unmoved base; the others are each derived from that base and not
            // from one another, so displacements do not add up.
            std::vector<Minutia> m = i == 0 ? base : MovedImpression(rng, model, base);
            prints.push_back(Trimmed(MakeTemplate(m, kCapacityImported, 250, 250)));
        }
        out.push_back(std::move(prints));
    }
    return out;
}

struct RealTemplate {
    std::string set;
    int finger = 0;
    int impression = 0;
    std::vector<std::uint8_t> feature;  // empty when extraction failed
    int quality = 0;
};

// Every image of every single-finger data set, extracted (600-byte layout) and rated.
inline const std::vector<RealTemplate> &RealTemplates() {
    // Built on the first call and kept until the program ends, which lets the tests store pointers
    // to its elements.
    static const std::vector<RealTemplate> all = [] {
        std::vector<RealTemplate> out;
        std::vector<std::string> paths;
        for (const std::string &set : FingerDataSets())
            for (const DataImage &img : ListDataSet(set)) {
                // Grows in step with paths, so index k means the same image in both. An image that
                // fails later keeps its entry with an empty feature.
                out.push_back(RealTemplate{set, img.finger, img.impression, {}, 0});
                paths.push_back(img.path);
            }
        const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                // Each thread takes its own stride: with 4 threads, thread 1 handles 1, 5, 9 and
                // so on. No element is shared, so no lock is needed as long as the vector is not
                // resized here.
                for (std::size_t k = t; k < out.size(); k += threads) {
                    io::GreyImage image;
                    std::string error;
                    if (!io::ReadImage(paths[k], image, error)) continue;
                    ExtractorState state;
                    ConfigureExtractor(state, image.width, image.height, 500, 600);
                    std::vector<std::uint8_t> buffer(600, 0);
                    std::int32_t length = 0;
                    if (RunExtraction(state, image.pixels.data(), buffer.data(), &length) != kExtractOk) continue;
                    ReleaseExtractor(state);
                    // Trimmed works on a copy, so the rating below still receives the full
                    // 600-byte buffer.
                    out[k].feature = Trimmed(buffer);
                    out[k].quality = RateImageQuality(image.width, image.height, image.pixels.data(), buffer.data());
                }
            });
        // The threads hold references to out and paths, so all must finish before the function
        // returns.
        for (std::thread &t : pool) t.join();
        return out;
    }();
    return all;
}

// Subject id of a real finger: its set and number.
inline std::string SubjectOf(const RealTemplate &t) { return t.set + "/" + std::to_string(t.finger); }

}  // namespace tavrin::test
