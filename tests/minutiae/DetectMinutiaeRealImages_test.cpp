// The minutiae stages on real fingerprints: the front end runs as the extraction driver runs
// it, up to the binary ridge map, then thinning, detection, the reference point and encoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "extract/StageObserver.h"
#include "minutiae/DetectMinutiae.h"
#include "minutiae/FindReferencePoint.h"
#include "minutiae/ThinRidges.h"
#include "template/EncodeTemplate.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

// Keeps copies of the maps the minutiae stages need, taken when the binary map is reported
// (the mask, the reliability map and the block classes are final by then).
class BinaryCapture : public StageObserver {
public:
    // The first three names only store a view, and a later report of the same name replaces it.
    // The bytes are copied once "binary" arrives, so those stages have to report before it and
    // their buffers must still be alive then. If "binary" never comes, captured stays false and
    // the vectors stay empty.
    void OnStage(const StageReport &r) override {
        const std::string name = r.name;
        if (name == "foreground-mask") mask_ = r.map;
        else if (name == "reliability-2") reliability_ = r.map;
        else if (name == "block-class") blocks_ = r.map;
        else if (name == "binary") {
            binary = Copy(r.map);
            mask = Copy(mask_);
            reliability = Copy(reliability_);
            blocks = Copy(blocks_);
            captured = true;
        }
    }
    std::vector<std::uint8_t> binary, mask, reliability, blocks;
    bool captured = false;

private:
    static std::vector<std::uint8_t> Copy(ConstByteMap m) { return {m.data, m.data + m.size()}; }
    ConstByteMap mask_, reliability_, blocks_;
};

// ok is set only when every step up to the encoder has succeeded. After an early return the
// remaining fields keep their defaults; if the encoder itself fails, count holds its negative
// result and ok is false.
struct Extracted {
    bool ok = false;
    std::vector<std::uint8_t> templ;
    std::vector<std::uint8_t> mask;
    ExtractionGeometry g;
    ReferencePoint ref;
    int count = 0;
};

// Runs the extraction for its maps and singular points, then repeats the minutiae stages on the
// captured copies. The template RunExtraction writes is dropped; the one returned comes from the
// EncodeTemplate call below.
Extracted ExtractWithMinutiae(const io::GreyImage &image) {
    Extracted out;
    ExtractorState state;
    if (ConfigureExtractor(state, image.width, image.height, 500, 400) != kConfigureOk) return out;
    const ExtractionGeometry g = state.geometry;
    std::vector<std::uint8_t> templateOut(static_cast<std::size_t>(state.templateSize));
    std::int32_t length = 0;
    BinaryCapture capture;
    RunExtraction(state, image.pixels.data(), templateOut.data(), &length, &capture);
    if (!capture.captured) return out;

    // The skeleton is a view of capture.binary, so thinning overwrites the captured binary map.
    // Detection must follow thinning and come before encoding: nothing it returns is used, so what
    // it finds reaches the encoder through the skeleton itself.
    ByteMap skeleton(capture.binary.data(), g.paddedWidth, g.paddedHeight);
    ThinRidges(skeleton);
    DetectMinutiae(skeleton, g.blockColumns, g.blockRows);
    const ConstByteMap mask(capture.mask.data(), g.halfWidth(), g.halfHeight());
    const ConstByteMap blocks(capture.blocks.data(), g.blockColumns, g.blockRows);
    // The singular points are read from the state, so RunExtraction must already have run on it.
    out.ref = FindReferencePoint(g, skeleton, mask, blocks, state.singularPoints);
    if (out.ref.result != 0) return out;

    EncoderInput in;
    in.geometry = g;
    in.maxMinutiae = state.maxMinutiae;
    in.templateSize = state.templateSize;
    in.blockDirection = blocks;
    in.reliabilityMap = ConstByteMap(capture.reliability.data(), g.halfWidth(), g.halfHeight());
    in.refX = out.ref.column;
    in.refY = out.ref.row;
    // Zero filling gives bytes the encoder leaves untouched a fixed value, so whole templates can
    // be compared between runs.
    out.templ.assign(static_cast<std::size_t>(state.templateSize), 0);
    out.count = EncodeTemplate(in, skeleton, out.templ.data());
    // An empty template with count 0 still passes as ok; only a negative count is a failure.
    out.ok = out.count >= 0;
    out.mask = capture.mask;
    out.g = g;
    return out;
}

TEST(DetectMinutiaeRealImages, PlausibleTemplatesOnEveryDataSet) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<std::string> sets = test::FingerDataSets();
    ASSERT_FALSE(sets.empty());
    for (const std::string &set : sets) {
        SCOPED_TRACE(set);
        std::vector<int> counts;
        int onHole = 0, total = 0;
        for (const test::DataImage &d : test::ListDataSet(set)) {
            if (d.impression > 2) continue;  // two impressions per finger keep the run short
            SCOPED_TRACE(d.path);
            const io::GreyImage image = test::LoadImageOrFail(d.path);
            const Extracted e = ExtractWithMinutiae(image);
            ASSERT_TRUE(e.ok);
            const ExtractionGeometry &g = e.g;
            // The reference point is held to the size of the input image, not to the larger padded
            // maps.
            EXPECT_GE(e.ref.column, 0);
            EXPECT_LT(e.ref.column, image.width);
            EXPECT_GE(e.ref.row, 0);
            EXPECT_LT(e.ref.row, image.height);
            EXPECT_LE(e.count, 80);
            EXPECT_EQ(e.templ[kOffCount], e.count);
            EXPECT_EQ(CheckTemplate(e.templ.data(), e.templ.size()), nullptr);
            for (int i = 0; i < e.count; ++i) {
                const Minutia m = DecodeMinutia(&e.templ[MinutiaOffset(i, kCapacity400)]);
                // Template coordinates count from the image centre, while the maps include the
                // padding. With width 300 and padLeft 10, x = -20 becomes column -20 + 150 + 10 =
                // 140.
                const int column = m.x + g.width / 2 + g.padLeft, row = m.y + g.height / 2 + g.padTop;
                // This has to stop the test on failure, because the mask lookup for onHole below
                // has no bounds check of its own.
                ASSERT_TRUE(column >= 0 && row >= 0 && column < g.paddedWidth && row < g.paddedHeight);
                // The encoder does not read the mask; its block-direction and reliability rules
                // keep minutiae on the fingerprint, though a few sit on the mask's small interior
                // holes. Each must lie amid fingerprint: most of the 9 x 9 mask window round it.
                int foreground = 0, inside = 0;
                for (int dy = -4; dy <= 4; ++dy)
                    for (int dx = -4; dx <= 4; ++dx) {
                        const int hx = (column >> 1) + dx, hy = (row >> 1) + dy;
                        // Cells beyond the map are left out of both counts, so the majority is
                        // taken over what remains. A full window has 81 cells and needs 41 of
                        // foreground; one centred on cell (0, 0) has 25 and needs 13.
                        if (hx < 0 || hy < 0 || hx >= g.halfWidth() || hy >= g.halfHeight()) continue;
                        ++inside;
                        foreground += e.mask[static_cast<std::size_t>(hy) * g.halfWidth() + hx] == 0;
                    }
                EXPECT_GT(2 * foreground, inside) << "minutia " << i << " at " << column << "," << row;
                // Counted for the printed summary only; no expectation depends on it.
                onHole += e.mask[static_cast<std::size_t>(row >> 1) * g.halfWidth() + (column >> 1)] != 0;
                ++total;
            }
            counts.push_back(e.count);
        }
        ASSERT_FALSE(counts.empty());
        std::sort(counts.begin(), counts.end());
        // The sort also puts the smallest and largest counts at the ends, where the summary reads
        // them.
        const int median = counts[counts.size() / 2];
        std::printf("%s: %zu images, minutiae min %d median %d max %d; %d of %d on a mask hole\n", set.c_str(),
                    counts.size(), counts.front(), median, counts.back(), onHole, total);
        EXPECT_GE(median, 20);
        EXPECT_LE(median, 80);
    }
}

TEST(DetectMinutiaeRealImages, Deterministic) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<std::string> sets = test::FingerDataSets();
    ASSERT_FALSE(sets.empty());
    const std::vector<test::DataImage> images = test::ListDataSet(sets.front());
    ASSERT_FALSE(images.empty());
    const io::GreyImage image = test::LoadImageOrFail(images.front().path);
    // Each call builds its own ExtractorState and buffers, so neither run can pass anything to the
    // other through them.
    const Extracted a = ExtractWithMinutiae(image), b = ExtractWithMinutiae(image);
    ASSERT_TRUE(a.ok);
    // Rules out two equal templates that hold no minutiae.
    EXPECT_GT(a.count, 0);
    EXPECT_EQ(a.templ, b.templ);
}

}  // namespace
}  // namespace tavrin
