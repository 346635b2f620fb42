// Templates for the gallery benchmarks: those of the real images (extracted once, on every
// core), and large galleries made from them by rigid moves (rotation about the centre,
// translation) with jitter of the minutia positions and directions and a few minutiae lost,
// so that every generated template has the statistics of a real one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "quality/RateImageQuality.h"
#include "template/CCVector.h"
#include "template/FeatureTemplate.h"

namespace tavrin::bench {

struct RealTemplate {
    std::string set;
    int finger = 0;
    int impression = 0;
    std::vector<std::uint8_t> feature;  // empty when nothing usable was extracted
    int quality = 0;
};

inline const std::vector<RealTemplate> &RealTemplates() {
    static const std::vector<RealTemplate> all = [] {
        std::vector<RealTemplate> out;
        std::vector<std::string> paths;
        for (const std::string &set : test::FingerDataSets())
            for (const test::DataImage &img : test::ListDataSet(set)) {
                out.push_back(RealTemplate{set, img.finger, img.impression, {}, 0});
                paths.push_back(img.path);
            }
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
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
                    if (buffer[kOffCount] < 8) continue;
                    out[k].quality = RateImageQuality(image.width, image.height, image.pixels.data(), buffer.data());
                    buffer.resize(TemplateLength(buffer.data()));
                    out[k].feature = std::move(buffer);
                }
            });
        for (std::thread &t : pool) t.join();
        return out;
    }();
    return all;
}

// A moved copy of a template: rotated by up to 25 degrees about the image centre, shifted by
// up to 40 pixels, positions jittered by up to 3 pixels and directions by up to 2 steps;
// minutiae leaving the image and about 8 % at random are lost. The CC vector is recomputed.
inline std::vector<std::uint8_t> MovedTemplate(const std::vector<std::uint8_t> &base, std::mt19937 &rng) {
    const int n = base[kOffCount];
    const int halfW = ReadU16LE(&base[kOffHalfWidth]);
    const int halfH = ReadU16LE(&base[kOffHalfHeight]);
    const int capacity = base[kOffCapacity];
    std::uniform_real_distribution<double> turn(-25.0, 25.0), unit(0.0, 1.0);
    std::uniform_int_distribution<int> shift(-40, 40), jitter(-3, 3), djitter(-2, 2);
    const double a = turn(rng) * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const int steps = static_cast<int>(std::lround(a * 128.0 / (2.0 * 3.14159265358979323846)));
    const int tx = shift(rng), ty = shift(rng);
    std::vector<Minutia> moved;
    for (int i = 0; i < n; ++i) {
        const Minutia m = DecodeMinutia(&base[MinutiaOffset(i, capacity)]);
        if (unit(rng) < 0.08) continue;
        Minutia t = m;
        t.x = static_cast<int>(std::lround(c * m.x - s * m.y)) + tx + jitter(rng);
        t.y = static_cast<int>(std::lround(s * m.x + c * m.y)) + ty + jitter(rng);
        t.direction = ((m.direction + steps + djitter(rng)) % 128 + 128) % 128;
        if (t.x <= -halfW || t.x >= halfW || t.y <= -halfH || t.y >= halfH) continue;
        moved.push_back(t);
    }
    while (moved.size() < 8) moved.push_back(Minutia{static_cast<int>(moved.size()) * 9 - 30, 5, 0, 1});
    if (moved.size() > 128) moved.resize(128);
    std::stable_sort(moved.begin(), moved.end(), [](const Minutia &p, const Minutia &q) { return p.x > q.x; });
    const int m = static_cast<int>(moved.size());
    std::vector<std::uint8_t> t(static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * m + kCCVectorBytes), 0);
    t[kOffCount] = static_cast<std::uint8_t>(m);
    WriteU16LE(&t[kOffHalfWidth], static_cast<std::uint16_t>(halfW));
    WriteU16LE(&t[kOffHalfHeight], static_cast<std::uint16_t>(halfH));
    t[kOffCapacity] = kCapacityImported;
    t[kOffFlags] = kFlagCCVector;
    for (int i = 0; i < m; ++i) EncodeMinutia(moved[static_cast<std::size_t>(i)], &t[static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * i)]);
    ComputeCCVector(moved.data(), m, &t[static_cast<std::size_t>(CCVectorOffset(m))]);
    return t;
}

// The real templates with a usable count, in data-set order.
inline std::vector<const RealTemplate *> UsableTemplates() {
    std::vector<const RealTemplate *> out;
    for (const RealTemplate &t : RealTemplates())
        if (!t.feature.empty()) out.push_back(&t);
    return out;
}

}  // namespace tavrin::bench
