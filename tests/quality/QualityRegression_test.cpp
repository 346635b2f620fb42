// Pins the exact output of the quality rating: FNV-1a checksums of the rating and of every map
// and point list it reports, on real images (with their extracted templates and without) and
// on synthetic ones. Any change of even one byte of a working map shows up here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Fnv.h"
#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"
#include "quality/RateImageQuality.h"

namespace tavrin {
namespace {

using test::Fnv;

// Folds every report of the rating, in order, into one checksum.
struct HashingObserver final : StageObserver {
    // One running hash spans all reports, so their order matters as well as their content.
    Fnv f;
    int reports = 0;
    void OnStage(const StageReport &r) override {
        ++reports;
        // Name, kind and size go in ahead of the pixels, so that equal bytes in another shape, say
        // 2 x 3 instead of 3 x 2, give another sum.
        f.Text(r.name);
        f.Word(static_cast<int>(r.kind));
        f.Word(r.map.width);
        f.Word(r.map.height);
        // Going through row(y) and stopping at the width keeps bytes between rows, if a map has
        // such, out of the sum.
        for (int y = 0; y < r.map.height; ++y)
            for (int x = 0; x < r.map.width; ++x) f.Byte(r.map.row(y)[x]);
        for (int i = 0; i < r.pointCount; ++i) {
            f.Word(r.points[i].column);
            f.Word(r.points[i].row);
            f.Word(r.points[i].kind);
            f.Word(r.points[i].direction);
        }
    }
};

// Extracts a template if asked, rates the image with a HashingObserver attached, and closes the
// hash with the rating and the number of reports. The extractor state is local, so one case leaves
// nothing behind for the next.
std::uint64_t RatingSum(const std::vector<std::uint8_t> &pixels, int w, int h, bool withTemplate) {
    std::vector<std::uint8_t> featureTemplate;
    if (withTemplate) {
        ExtractorState state;
        if (ConfigureExtractor(state, w, h, 500, 600) == kConfigureOk) {
            featureTemplate.assign(static_cast<std::size_t>(state.templateSize), 0);
            std::int32_t length = 0;
            // A failed extraction or configuration does not stop the case: the image is then rated
            // without a template, and the checksum pins that path instead.
            if (RunExtraction(state, pixels.data(), featureTemplate.data(), &length) != kExtractOk) featureTemplate.clear();
        }
    }
    HashingObserver seen;
    const std::int32_t q = RateImageQuality(w, h, pixels.data(), featureTemplate.empty() ? nullptr : featureTemplate.data(), &seen);
    // The rating exists only after the last report, so it is folded in behind the maps.
    seen.f.Word(q);
    seen.f.Word(seen.reports);
    return seen.f.hash;
}

// The name labels a mismatch; for the real images it is also the path below the data directory.
struct Case {
    const char *name;
    std::uint64_t expected;
};

// Compares without aborting, so one run lists all the sums that differ. The flag is only ever
// cleared here; the caller has to start it as true.
void Check(const Case &c, std::uint64_t got, bool &all) {
    EXPECT_EQ(got, c.expected) << c.name;
    if (got != c.expected) {
        all = false;
        // The output has the form of a table entry, with the sum padded to 16 hexadecimal digits.
        std::printf("    {\"%s\", 0x%016" PRIX64 "ull},\n", c.name, got);
    }
}

// Concentric ridges of a given period inside an ellipse, with a white patch and noise.
std::vector<std::uint8_t> Synthetic(int w, int h, double period, unsigned seed) {
    // The image starts white, and pixels outside the ellipse keep that value.
    std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h, 255);
    unsigned state = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - w / 2.0) / (0.42 * w), ey = (y - h / 2.0) / (0.45 * h);
            // The generator advances before the ellipse test, so the noise of a pixel depends on
            // the seed and its position alone, not on how many pixels were skipped before it.
            state = state * 1103515245u + 12345u;
            if (ex * ex + ey * ey > 1.0) continue;
            const double r = std::hypot(x - 0.45 * w, y - 0.4 * h);
            // Gives noise from -20 to 20, taken from the upper bits because the low bits of such a
            // generator repeat after short periods.
            const int noise = static_cast<int>((state >> 16) % 41) - 20;
            const int v = static_cast<int>(128 + 100 * std::cos(2 * 3.14159265358979 * r / period)) + noise;
            img[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    // The patch is laid over the finished ridges. At 500 x 500 it covers rows 166 to 227 and
    // columns 250 to 320.
    for (int y = h / 3; y < h / 3 + h / 8; ++y)
        for (int x = w / 2; x < w / 2 + w / 7; ++x) img[static_cast<std::size_t>(y) * w + x] = 250;
    return img;
}

// Entries are matched by index with the inputs of the test below, so both lists must keep the same
// order.
const Case kSynthetic[] = {
    {"synthetic 500x500 with template", 0x686A2C60F278EF20ull},
    {"synthetic 500x500 without", 0x5CD59B52CF592972ull},
    {"synthetic 333x417 with template", 0x0CE4218901C2A37Cull},
    {"synthetic 97x88 with template", 0xFFD79BEA0F4900C8ull},
};

TEST(QualityRegression, SyntheticRatingsAndMapsArePinned) {
    bool all = true;
    struct Input {
        int w, h;
        double period;
        bool withTemplate;
    } inputs[] = {{500, 500, 9.0, true}, {500, 500, 9.0, false}, {333, 417, 7.5, true}, {97, 88, 8.0, true}};
    for (int i = 0; i < 4; ++i) {
        const Input &in = inputs[i];
        // The seed differs per case, 7 to 10, so the two 500 x 500 images carry different noise.
        Check(kSynthetic[i], RatingSum(Synthetic(in.w, in.h, in.period, 7u + i), in.w, in.h, in.withTemplate), all);
    }
    EXPECT_TRUE(all);
}

const Case kReal[] = {
    {"fvc2000_db1_b/101_1.pgm", 0x49E4C6BDC2124082ull},
    {"fvc2002_db1_b/102_3.pgm", 0x3D57FB2C2E9E16F4ull},
    {"fvc2002_db2_b/103_2.pgm", 0xEF4E29CF17017F1Aull},
    {"fvc2002_db3_b/104_5.pgm", 0xB1923B8163946B27ull},
    {"two_finger_slaps/thumbs_2.pgm", 0x7F66FDB4BAB04AD8ull},
};

TEST(QualityRegression, RealRatingsAndMapsArePinned) {
    TAVRIN_REQUIRE_DATA();
    bool all = true;
    for (const Case &c : kReal) {
        const io::GreyImage image = test::LoadImageOrFail(test::DataDir() + "/" + c.name);
        // Ends the test before an image without a width reaches the extractor and the rating.
        ASSERT_GT(image.width, 0) << c.name;
        Check(c, RatingSum(image.pixels, image.width, image.height, true), all);
    }
    EXPECT_TRUE(all);
}

}  // namespace
}  // namespace tavrin
