// The quality rating of a 500 x 500 image: a real fingerprint centred on a white canvas when
// the data sets are present, else a synthetic ridge pattern; with and without minutiae.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "quality/RateImageQuality.h"

namespace tavrin {
namespace {

// Measures RateImageQuality on one 500 x 500 image, either without a template or with the one
// extracted from that same image. Loading and extraction happen before the timing loop. An empty
// vector stands for "no minutiae": it results from argument 0 and also from a failed extraction,
// and it reaches the rating as a null pointer.
constexpr int kSide = 500;

std::vector<std::uint8_t> LoadInput() {
    std::vector<std::uint8_t> image(kSide * kSide, 255);
    const std::string dir = test::DataDir();
    io::GreyImage real;
    std::string error;
    if (!dir.empty() && io::ReadImage(dir + "/fvc2002_db1_b/101_1.pgm", real, error) && real.width <= kSide &&
        real.height <= kSide) {
        // The size check above keeps both offsets at zero or more and the copy inside the canvas:
        // a 300 x 400 image gets x0 = 100 and y0 = 50.
        const int x0 = (kSide - real.width) / 2, y0 = (kSide - real.height) / 2;
        for (int y = 0; y < real.height; ++y)
            for (int x = 0; x < real.width; ++x) image[(y0 + y) * kSide + x0 + x] = real.pixels[y * real.width + x];
        return image;
    }
    for (int y = 50; y < 450; ++y)
        for (int x = 80; x < 420; ++x) {
            const double r = std::hypot(x - 250.0, y - 200.0);
            // Rings 9 pixels apart around (250, 200). The value stays between 28 and 228, so the
            // cast cannot overflow: r = 0 gives 228, r = 4.5 gives 28.
            image[y * kSide + x] = static_cast<std::uint8_t>(128 + 100 * std::cos(2 * 3.14159265358979 * r / 9.0));
        }
    return image;
}

std::vector<std::uint8_t> ExtractTemplate(const std::vector<std::uint8_t> &image) {
    ExtractorState state;
    std::vector<std::uint8_t> t;
    if (ConfigureExtractor(state, kSide, kSide, 500, 600) != kConfigureOk) return t;
    t.assign(static_cast<std::size_t>(state.templateSize), 0);
    std::int32_t length = 0;
    if (RunExtraction(state, image.data(), t.data(), &length) != kExtractOk) t.clear();
    return t;
}

void BM_RateImageQuality(benchmark::State &state) {
    const std::vector<std::uint8_t> image = LoadInput();
    const std::vector<std::uint8_t> t = state.range(0) ? ExtractTemplate(image) : std::vector<std::uint8_t>{};
    for (auto _ : state) benchmark::DoNotOptimize(RateImageQuality(kSide, kSide, image.data(), t.empty() ? nullptr : t.data()));
    state.SetLabel(t.empty() ? "no minutiae" : std::to_string(t[13]) + " minutiae");
}
BENCHMARK(BM_RateImageQuality)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrin
