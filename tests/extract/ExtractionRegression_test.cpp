// Pins the exact output of the extraction run and of its image-preparation, binarisation and
// thinning stages: FNV-1a checksums of every template and of the stage maps, on synthetic
// images of several geometries, on one image of every real data set, and on random inputs of
// awkward sizes fed to the stages directly. Any change of even one pixel shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ExtractTestUtil.h"
#include "common/BoxMean.h"
#include "common/Fnv.h"
#include "common/TestData.h"
#include "extract/BuildForegroundMask.h"
#include "extract/ExtractorState.h"
#include "extract/MajorityFill.h"
#include "extract/NormaliseContrast.h"
#include "extract/PrepareImage.h"
#include "extract/RunExtraction.h"
#include "minutiae/BinariseRidges.h"
#include "minutiae/CleanSkeleton.h"
#include "minutiae/DirectionalFilter.h"
#include "minutiae/LabelCrossings.h"
#include "minutiae/MajorityVote.h"
#include "minutiae/ThinRidges.h"
#include "minutiae/ThinSkeleton.h"

namespace tavrin {
namespace {

using test::Image;

using test::Fnv;

// Width and height go in before the pixels, so equal bytes in another shape, such as 2 x 8 against
// 4 x 4, give another sum. A stage that was not reported sums to 0, which matches no entry of the
// tables below, so a missing stage fails the comparison instead of crashing.
std::uint64_t MapSum(const test::RecordedStage *s) {
    Fnv f;
    if (s == nullptr) return 0;
    f.Word(s->width);
    f.Word(s->height);
    f.Bytes(s->pixels.data(), s->pixels.size());
    return f.hash;
}

// Hashes in the same order as MapSum: width, height, pixels.
std::uint64_t ImageSum(const Image &img) {
    Fnv f;
    f.Word(img.width);
    f.Word(img.height);
    f.Bytes(img.pixels.data(), img.pixels.size());
    return f.hash;
}

// Deterministic pseudo-random numbers, the same on every platform.
struct Lcg {
    // The whole generator state. Every draw advances it, so adding, removing or reordering draws
    // anywhere changes all later values and with them the pinned checksums.
    std::uint64_t s;
    explicit Lcg(std::uint64_t seed) : s(seed) {}
    std::uint32_t Next() {
        // Unsigned 64-bit arithmetic wraps by definition, which keeps the sequence identical
        // everywhere.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 31 bits; the low bits of a generator modulo a power of two repeat after
        // short periods.
        return static_cast<std::uint32_t>(s >> 33);
    }
    // Gives 0..n-1; n must be positive, since 0 would divide by zero.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
};

// Checksums of one run: the template with its length and result, and the maps of the stages
// before and after binarisation and thinning.
struct RunSums {
    // The order matters: Extract and both tables fill these by position, and PrintSums writes them
    // in the same order.
    std::uint64_t result, prepared, mask, reliability, binary, skeleton, labelled;
    bool operator==(const RunSums &) const = default;
};

// Prints a row in the syntax of the tables below. It can replace a row of kReal as it stands; a
// row of kSynthetic also needs its image function and capacity between the name and the sums.
void PrintSums(const std::string &name, const RunSums &s) {
    std::printf("    {\"%s\", {0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64
                "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull}},\n",
                name.c_str(), s.result, s.prepared, s.mask, s.reliability, s.binary, s.skeleton, s.labelled);
}

// Uses a new state for each image, so no case depends on the ones before it. The stages are looked
// up by name in the observer after the run, and a renamed stage therefore shows up as a sum of 0.
RunSums Extract(const Image &img, std::int32_t capacity) {
    ExtractorState state;
    EXPECT_EQ(ConfigureExtractor(state, img.width, img.height, 500, capacity), kConfigureOk);
    test::RecordingObserver seen;
    // Sized from the configured state, and hashed in full below, so the bytes after the template's
    // length are pinned as well as the template.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(state.templateSize));
    // If a run stores no length, this -1 goes into the checksum.
    std::int32_t length = -1;
    const std::int32_t result = RunExtraction(state, img.pixels.data(), out.data(), &length, &seen);
    Fnv t;
    // The result code is hashed too, so a run that starts to fail changes the sum even if its
    // buffer happened to be the same.
    t.Word(result);
    t.Word(length);
    t.Bytes(out.data(), out.size());
    return {t.hash,
            MapSum(seen.Find("prepared")),
            MapSum(seen.Find("foreground-mask")),
            MapSum(seen.Find("reliability-1")),
            MapSum(seen.Find("binary")),
            MapSum(seen.Find("skeleton")),
            MapSum(seen.Find("labelled-skeleton"))};
}

// Adds deterministic noise of amplitude +-a to every pixel (clamped).
Image Noisy(Image img, int a, std::uint64_t seed) {
    Lcg rng(seed);
    for (std::uint8_t &p : img.pixels) {
        // Below(2a + 1) - a lies in -a..a: for a = 40 it draws 0..80 and shifts that to -40..40.
        // The sum is kept in an int so that it can leave 0..255 before it is clamped.
        const int v = p + rng.Below(2 * a + 1) - a;
        p = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return img;
}

// Straight ridges broken by white patches, so that the template holds ridge endings.
Image BrokenRidges(int w, int h, double angle, double period, std::uint64_t seed) {
    // The patches are drawn over finished ridges and the noise comes last, so the patches are
    // noisy too: 235 +- 20 gives 215..255.
    Image img = test::StraightRidges(w, h, angle, period, 0.9);
    Lcg rng(seed);
    for (int k = 0; k < 14; ++k) {
        // The corner stays in the middle three quarters: for w = 500, x0 is 62..436. x0 is drawn
        // before y0, and side after both; the pinned sums depend on that order.
        const int x0 = w / 8 + rng.Below(w * 3 / 4), y0 = h / 8 + rng.Below(h * 3 / 4);
        // A side of 4 to 13 pixels.
        const int side = 4 + rng.Below(10);
        // Clipped at the bottom and right edges, which a patch can cross when the image is small.
        for (int y = y0; y < std::min(h, y0 + side); ++y)
            for (int x = x0; x < std::min(w, x0 + side); ++x) img.at(x, y) = 235;
    }
    // A seed of its own, so the noise doesn't repeat the sequence that placed the patches.
    return Noisy(img, 20, seed + 1);
}

// Horizontal ridges fanning out from left to right: the ridge count grows along x, so ridges
// must split or end on the way.
Image FanningRidges(int w, int h, double period) {
    Image img(w, h, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The same ellipse as a fill of 0.9 in the other ridge images.
            const double ex = (x - w / 2.0) / (0.45 * w), ey = (y - h / 2.0) / (0.45 * h);
            if (ex * ex + ey * ey > 1.0) continue;
            // The distance between ridges down a column is period / (1 + 0.8 x / w). With a period
            // of 11 it shrinks from 11 pixels at the left edge to about 6.1 at the right. The
            // middle row has phase 0 at every x, so the fan opens evenly above and below it.
            const double phase = (y - h / 2.0) * (1.0 + 0.8 * x / w) / period;
            img.at(x, y) = static_cast<std::uint8_t>(std::lround(128 + 100 * std::cos(2 * test::kPi * phase)));
        }
    // The width serves as the noise seed, so the image depends on nothing but the arguments.
    return Noisy(img, 15, static_cast<std::uint64_t>(w));
}

// Holds a function rather than an image, so an image is built when its case runs and not while the
// program starts.
struct SyntheticCase {
    const char *name;
    Image (*make)();
    std::int32_t capacity;
    RunSums expected;
};

// The cases vary the size, with odd and even sides, and use the template capacities 256, 400 and
// 600. The sums pin current output, not a known right answer: after an intended change to a stage,
// take the new rows from the output of PrintSums.
const SyntheticCase kSynthetic[] = {
    {"loop 500x500", [] { return test::LoopRidges(500, 500, 250, 230, 9.0); }, 400, {0xFF1A17CD447E9285ull, 0x6B3B83B1D40697A1ull, 0xBE8D170BD11F7C7Cull, 0x17D9B39E78B21D3Dull, 0x24A6D9BF758DDA25ull, 0xE4AF71D9A1036439ull, 0xDD339580E5B945DCull}},
    {"straight 413x380", [] { return test::StraightRidges(413, 380, 30, 8.5); }, 600, {0xDCCC7D8FE7F47749ull, 0xB0C054A7CC90E670ull, 0xD6DA0D35C77E629Cull, 0x5B26760C076796A1ull, 0x37C9669EA78DFDEDull, 0x349CC0B5BB552ED5ull, 0x1B7A027948C0DD7Aull}},
    {"concentric 301x297", [] { return test::ConcentricRidges(301, 297, 140, 160, 10.0); }, 256, {0x58F426F0076A7FC1ull, 0xE8ABF32574B729A7ull, 0xF44C7A19B7FCEB16ull, 0x0CEE619C0D798AAEull, 0x0F2475D83EE71F0Dull, 0x018153E83A851688ull, 0x21B7F53F0B6F65CAull}},
    {"noisy loop 355x509", [] { return Noisy(test::LoopRidges(355, 509, 170, 220, 8.0), 40, 11); }, 600, {0x34C870EC30DFDEE0ull, 0xF9B056669EA3F7C3ull, 0x241015A2D0C064C7ull, 0xA95EF3A9F0C6A2A0ull, 0xF19D26D29EF3C15Cull, 0x38B845F68F44DF18ull, 0x6BC0C99172AE06FAull}},
    {"broken 500x500", [] { return BrokenRidges(500, 500, 35, 9.0, 5); }, 400, {0xEEAB9AB1AFAB6432ull, 0x171F7D44716A11CDull, 0xC0C4964AB3BB9D96ull, 0x17153DA7267A5AC2ull, 0x6E8D100C6AA4B885ull, 0x304A82F8B8EA58AAull, 0xA6CF2A192FDF51E8ull}},
    {"broken 427x389", [] { return BrokenRidges(427, 389, 112, 7.5, 9); }, 600, {0x61B68413CC205FC2ull, 0x162924427A8F57E2ull, 0xEEBD9192F76A3D36ull, 0xC287681AA882CD57ull, 0x824D278E920B15FDull, 0x4B3739B1D69AAFC0ull, 0x3EAAF56E03A850ECull}},
    {"fanning 480x440", [] { return FanningRidges(480, 440, 11.0); }, 600, {0xE8B84FF48E5739CAull, 0x57E8911A3FF6C00Bull, 0xF9E1A81D06CDE176ull, 0x5266467CD20F1813ull, 0x220ED27D2CD998B5ull, 0x611987345785C997ull, 0x73FD675477DA5945ull}},
    {"straight 64x57", [] { return test::StraightRidges(64, 57, 100, 7.0, 0.95); }, 400, {0x83B1C3EB6BEA9251ull, 0x4B0A13C096C30472ull, 0xF76A906473969CE6ull, 0xC1DD071D6AB04815ull, 0xB5EE35657804E2ADull, 0x7B9E0AEEF4BD5F73ull, 0x45360454F7626B53ull}},
};

TEST(ExtractionRegression, SyntheticImagesKeepTheirTemplatesAndStageMaps) {
    bool all = true;
    for (const SyntheticCase &c : kSynthetic) {
        const RunSums got = Extract(c.make(), c.capacity);
        // An expectation, so the remaining cases still run and one pass prints every row that
        // changed.
        EXPECT_EQ(got, c.expected) << c.name;
        if (!(got == c.expected)) {
            all = false;
            PrintSums(c.name, got);
        }
    }
    EXPECT_TRUE(all);
}

struct RealCase {
    // Also the label in failure messages and in the printed row.
    const char *file;  // under the data folder
    RunSums expected;
};

// All of these run with a capacity of 600. The sums belong to the pixels passed to Extract, so for
// the last entry they cover the cut and not the whole scan.
const RealCase kReal[] = {
    {"fvc2000_db1_b/101_1.pgm", {0x7608F7507D38B610ull, 0xF926B941F6352B43ull, 0xE6CADDEB0374C1D8ull, 0x2F18DD2710AE680Full, 0x26F6A862A078FA25ull, 0x7D6C4B94E32AE714ull, 0x7F462B246DCD5407ull}},
    {"fvc2002_db1_b/101_1.pgm", {0x48D79ACA4B2AAF75ull, 0xC5A23666D3FC9B6Full, 0xE51D1461C087C579ull, 0x4BA20EA224F35D47ull, 0x5429503AC13E6E85ull, 0x9552E1EB3FECB067ull, 0x59C7E6C42D8DF492ull}},
    {"fvc2002_db2_b/101_1.pgm", {0x350544BEE1DFE96Eull, 0xDF562E43B7B2C4ACull, 0x93A649095EA0B242ull, 0x535A97AD3D779411ull, 0x2D59767C34942664ull, 0xA6C40B3A15F4D4F3ull, 0x1E11A0E254A61DF6ull}},
    {"fvc2002_db3_b/101_1.pgm", {0x9C72CB1317A8FC1Dull, 0xFDE29D3C1D577B68ull, 0x572545DF942183B7ull, 0xE8A19A5226CEBEC6ull, 0x748CFAE0735AABFDull, 0xBB3D3DE18924CC04ull, 0xC3A0FD3DD2E9A140ull}},
    {"two_finger_slaps/thumbs_1.pgm", {0xB7B2A7B1041889CDull, 0xAE1EDD0FF955E940ull, 0xD2B0AD9C2B24F0B0ull, 0xE40D364263E41897ull, 0xEF18485CBE7F4ECDull, 0x0B10B02F809DF334ull, 0x01F1D630F5043F7Full}},  // a 640 x 600 cut round the left thumb
};

TEST(ExtractionRegression, RealImagesKeepTheirTemplatesAndStageMaps) {
    TAVRIN_REQUIRE_DATA();
    for (const RealCase &c : kReal) {
        const io::GreyImage real = test::LoadImageOrFail(test::DataDir() + "/" + c.file);
        // Stops before a failed load, with no pixels, is passed on to the extractor.
        ASSERT_GT(real.width, 0) << c.file;
        Image img(real.width, real.height);
        img.pixels = real.pixels;
        // A scan this wide is reduced to one finger before extraction: 640 columns from column
        // 300, and the bottom 600 rows. The columns end at 940, inside an image wider than 1000;
        // the height must be at least 600, or y0 would be negative.
        if (real.width > 1000) {
            Image cut(640, 600);
            const int x0 = 300, y0 = real.height - cut.height;
            for (int y = 0; y < cut.height; ++y)
                for (int x = 0; x < cut.width; ++x) cut.at(x, y) = real.pixels[static_cast<std::size_t>(y0 + y) * real.width + x0 + x];
            img = cut;
        }
        const RunSums got = Extract(img, 600);
        // Comparing all seven sums shows where a change began: if binary differs while prepared,
        // mask and reliability agree, the cause lies after the first reliability map.
        EXPECT_EQ(got, c.expected) << c.file;
        if (!(got == c.expected)) PrintSums(c.file, got);
    }
}

Image RandomGrey(int w, int h, std::uint64_t seed) {
    Lcg rng(seed);
    Image img(w, h);
    // Smooth patches with noise, so that the masks and thresholds see both outcomes.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Tiles of 9 x 7 pixels with a base of 20, 110 or 200. The index sum modulo 3 gives
            // neighbouring tiles different bases, so there is an edge at every tile border.
            const int base = ((x / 9 + y / 7) % 3) * 90 + 20;
            img.at(x, y) = static_cast<std::uint8_t>(base + rng.Below(60));
        }
    return img;
}

// The preparation stages on their own, at sizes where the windows are clipped on both sides
// or are larger than the image.
TEST(ExtractionRegression, PreparationStagesOnAwkwardSizes) {
    struct Size {
        int w, h;
    };
    // From a single pixel to 130 x 97, with narrow, flat and odd shapes in between.
    const Size sizes[] = {{1, 1}, {3, 40}, {17, 5}, {26, 26}, {61, 43}, {130, 97}};
    // One running hash over all sizes and stages. The order of the steps is part of the expected
    // value, and a mismatch tells that something changed but not which stage; to find it, compare
    // the sums fed in here one by one.
    Fnv all;
    for (const Size s : sizes) {
        // The seed comes from the size, so each size has its own image: 17 x 5 uses 17 * 131 + 5 =
        // 2232.
        const Image grey = RandomGrey(s.w, s.h, static_cast<std::uint64_t>(s.w) * 131 + s.h);
        for (int r : {0, 1, 2, 5, 12, 30}) {
            Image out(s.w, s.h);
            BoxMean(grey.view(), out.map(), r);
            all.Word(static_cast<std::int64_t>(ImageSum(out)));
        }
        Image mask(s.w, s.h), meanOut(s.w, s.h);
        // Writes two maps, and both are pinned.
        BuildForegroundMask(grey.view(), mask.map(), meanOut.map());
        all.Word(static_cast<std::int64_t>(ImageSum(mask)));
        all.Word(static_cast<std::int64_t>(ImageSum(meanOut)));
        Image randomMask(s.w, s.h);
        Lcg rng(s.w * 7 + s.h);
        // One pixel in five on average is 1, the others 0. The mask is random rather than taken
        // from BuildForegroundMask, so a change there doesn't alter the input of the stages below.
        for (std::uint8_t &p : randomMask.pixels) p = rng.Below(5) == 0;
        Image normalised(s.w, s.h);
        // The output comes first here, whereas BoxMean takes its source first.
        NormaliseContrast(normalised.map(), grey.view(), randomMask.view());
        all.Word(static_cast<std::int64_t>(ImageSum(normalised)));
        for (int r : {1, 4, 12}) {
            // A new copy for each radius, because MajorityFill works in place and would otherwise
            // start from the previous result.
            Image fill = randomMask;
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x)
                    if ((x + 2 * y) % 11 == 0) fill.at(x, y) = 1;
            // The loop above has added a regular slanted pattern to the random pixels. It always
            // sets pixel (0, 0), so even the 1 x 1 map holds a 1.
            MajorityFill(fill.map(), r);
            all.Word(static_cast<std::int64_t>(ImageSum(fill)));
        }
        ExtractorState state;
        // Configured for its geometry alone; no extraction runs on this state.
        ASSERT_EQ(ConfigureExtractor(state, s.w, s.h, 500, 400), kConfigureOk);
        Image prepared = grey;
        // Starts at 1 rather than 0, so a cell that PrepareImage leaves unwritten enters the
        // checksum as 1.
        Image half(state.geometry.halfWidth(), state.geometry.halfHeight(), 1);
        PrepareImage(prepared.map(), half.map(), state.geometry);
        all.Word(static_cast<std::int64_t>(ImageSum(prepared)));
        all.Word(static_cast<std::int64_t>(ImageSum(half)));
    }
    // On a mismatch the message prints the new hash in hexadecimal, ready to be put here after an
    // intended change.
    const std::uint64_t expected = 0xE99CCA69067030FAull;
    EXPECT_EQ(all.hash, expected) << std::hex << "0x" << all.hash;
}

// Binarisation and thinning on random maps: grey values with random orientation codes (some
// masked) and period bytes of every kernel size; binary maps with blobs thick and thin.
TEST(ExtractionRegression, RidgeStagesOnRandomMaps) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{16, 16}, {17, 19}, {24, 40}, {72, 64}, {133, 90}};
    Fnv all;
    for (const Size s : sizes) {
        // Codes, periods, blobs and the 0/1 field all draw from this one generator in turn, so a
        // draw added for one changes the input of all that follow.
        Lcg rng(static_cast<std::uint64_t>(s.w) * 977 + s.h);
        const Image grey = RandomGrey(s.w, s.h, s.w + 3 * s.h);
        // One code for 2 x 2 pixels and one period for 8 x 8, both rounded up so that partial
        // cells at the edges are covered: 17 x 19 needs 9 x 10 codes and 3 x 3 periods.
        Image codes((s.w + 1) / 2, (s.h + 1) / 2), periods((s.w + 7) / 8, (s.h + 7) / 8);
        for (std::uint8_t &c : codes.pixels) {
            const int k = rng.Below(20);
            // On average one cell in twenty is 127, one has the top bit set over a code of 0..119,
            // giving 128..247, and the other eighteen are 0..120.
            c = static_cast<std::uint8_t>(k == 0 ? 127 : k == 1 ? 0x80 | rng.Below(120) : rng.Below(121));
        }
        const std::uint8_t periodBytes[] = {0, 35, 36, 50, 65, 66, 90, 104, 105, 150, 200, 252, 255};
        // 13 is the number of entries in periodBytes; keep the two in step.
        for (std::uint8_t &p : periods.pixels) p = periodBytes[rng.Below(13)];

        // Each stage gets its own copy of the grey image, so a change in one doesn't spread to the
        // sums of the others.
        Image filtered = grey;
        DirectionalFilter(filtered.map(), codes.view(), periods.view());
        all.Word(static_cast<std::int64_t>(ImageSum(filtered)));
        Image voted = grey;
        MajorityVote(voted.map());
        all.Word(static_cast<std::int64_t>(ImageSum(voted)));
        Image binary = grey;
        // The result is used again below as the input of ThinRidges, so a change here also changes
        // that sum.
        BinariseRidges(binary.map(), codes.view(), periods.view());
        all.Word(static_cast<std::int64_t>(ImageSum(binary)));

        Image blobs(s.w, s.h, kValleyPixel);
        // One rectangle for every 40 pixels: 6 on a 16 x 16 map, 299 on 133 x 90. They may
        // overlap, which builds shapes thicker than 9 pixels.
        for (int k = 0; k < s.w * s.h / 40; ++k) {
            const int bw = 1 + rng.Below(9), bh = 1 + rng.Below(9);
            const int x0 = rng.Below(s.w), y0 = rng.Below(s.h);
            // A corner can lie on the last row or column, so the rectangle is cut off at the map's
            // edge.
            for (int y = y0; y < std::min(s.h, y0 + bh); ++y)
                for (int x = x0; x < std::min(s.w, x0 + bw); ++x) blobs.at(x, y) = kRidgePixel;
        }
        Image thin = blobs;
        // The return value is pinned as well as the map, which is thinned in place and hashed in
        // the next line.
        all.Word(ThinSkeleton(thin.map()));
        all.Word(static_cast<std::int64_t>(ImageSum(thin)));
        Image thinned = binary;
        ThinRidges(thinned.map());
        all.Word(static_cast<std::int64_t>(ImageSum(thinned)));
        // Cleaning starts from the skeleton ThinSkeleton made of the blobs, not from the output of
        // ThinRidges.
        Image cleaned = thin;
        // With {0, 0, w, h} standing for the whole map, as in the first labelling below, this area
        // leaves out one pixel on each side.
        CleanSkeleton(cleaned.map(), {1, 1, s.w - 1, s.h - 1});
        all.Word(static_cast<std::int64_t>(ImageSum(cleaned)));
        // Labelling of a random 0/1 field, over the whole map and over a part of it.
        Image field(s.w, s.h);
        // About a third of the pixels are 1, at random, so the labelling meets patterns that a
        // thinned skeleton wouldn't contain.
        for (std::uint8_t &p : field.pixels) p = static_cast<std::uint8_t>(rng.Below(3) == 0);
        Image labelled = field;
        LabelCrossings(labelled.map(), {0, 0, s.w, s.h});
        all.Word(static_cast<std::int64_t>(ImageSum(labelled)));
        // Taken from the unlabelled field again, because the call above replaced the pixels of its
        // own copy.
        Image part = field;
        LabelCrossings(part.map(), {s.w / 3, s.h / 4, s.w - 2, s.h / 2 + 9});
        all.Word(static_cast<std::int64_t>(ImageSum(part)));
    }
    // Pins every sum of all five sizes; the failure message prints the replacement value.
    const std::uint64_t expected = 0xE86C3FEE2D4EFBC4ull;
    EXPECT_EQ(all.hash, expected) << std::hex << "0x" << all.hash;
}

}  // namespace
}  // namespace tavrin
