// From the simulated scanner to a decision: the type-3 scanner serves a real fingerprint, the
// automatic choice opens it, a flat capture hands out the image, and its template matches
// another impression of the same finger but not a different finger.
#include <filesystem>

#include "SimDevice.h"
#include "common/TestData.h"

namespace tavrin::test {
namespace {

class ScannerToDecision : public SimDeviceTest {
protected:
    std::vector<uint8_t> TemplateOf(const ScanImage &image) {
        ProcessParams params{TAVRIN_TEMPLATE_ISO, {1, 0}};
        TemplateSet set{};
        EXPECT_EQ(Tavrin_Process(h, &params, &image, &set, nullptr), TAVRIN_OK);
        if (set.Count != 1) return {};
        std::vector<uint8_t> bytes(set.Entries[0].Data, set.Entries[0].Data + set.Entries[0].Size);
        Tavrin_FreeTemplates(h, &set);
        return bytes;
    }
    std::vector<uint8_t> TemplateOfFile(const std::string &path) {
        io::GreyImage image = LoadImageOrFail(path);
        const ScanImage scan{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 1,
                             image.pixels.data()};
        return TemplateOf(scan);
    }
    uint32_t Compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, uint32_t level) {
        const TemplateEntry ea{0, static_cast<uint32_t>(a.size()), const_cast<uint8_t *>(a.data())};
        const TemplateEntry eb{0, static_cast<uint32_t>(b.size()), const_cast<uint8_t *>(b.data())};
        return Tavrin_CompareTwo(h, TAVRIN_TEMPLATE_ISO, &ea, TAVRIN_TEMPLATE_ISO, &eb, level, nullptr, nullptr);
    }
};

int32_t KeepGoing(CaptureFrame *, void *) { return 0; }

TEST_F(ScannerToDecision, CapturedFingerMatchesItsOtherImpressionOnly) {
    TAVRIN_REQUIRE_DATA();
    const std::string set = DataDir() + "/fvc2002_db1_b";
    if (!std::filesystem::exists(set + "/101_1.pgm")) GTEST_SKIP() << "fvc2002_db1_b not found";
    const std::string frames = root + "/frames";
    std::filesystem::create_directories(frames);
    std::filesystem::copy_file(set + "/101_1.pgm", frames + "/101_1.pgm");
    // Scores rise to 100, where a frame shows the image unchanged, then fall: the capture
    // keeps the best frame and ends at the first frame after it.
    Configure("frames = " + frames + "\n[type3]\nflat_size = 388x374\nfingers = 1\nscores = 20 60 100 90 80\n");
    Init();
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x00FF), TAVRIN_OK);
    EXPECT_EQ(Tavrin_GetOpenedDeviceID(h), 0x0003u);

    ScanImage captured{};
    CaptureParams params{nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, KeepGoing, nullptr};
    ASSERT_EQ(Tavrin_Capture(h, &captured, &params), TAVRIN_OK);
    ASSERT_EQ(captured.Width, 388u);
    ASSERT_EQ(captured.Height, 374u);
    EXPECT_EQ(captured.Kind, 1u);

    const std::vector<uint8_t> probe = TemplateOf(captured);
    Tavrin_FreeImage(h, &captured);
    EXPECT_EQ(captured.Pixels, nullptr);
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(Compare(probe, TemplateOfFile(set + "/101_2.pgm"), 5), TAVRIN_OK);
    EXPECT_EQ(Compare(probe, TemplateOfFile(set + "/102_1.pgm"), 5), TAVRIN_ERR_NO_MATCH);
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
}

// The type-1 scanner's two-finger captures (400 x 400, smaller than the 500 x 500 finger
// images they are cut into) are processed and rated like any two-finger image.
TEST_F(ScannerToDecision, SmallTwoFingerCaptureIsProcessedAndRated) {
    Configure("[type1]\nfingers = 2\nscores = 20 60 100 90\n");
    Init();
    ASSERT_EQ(Tavrin_OpenDevice(h, 0x0001), TAVRIN_OK);
    ScanImage captured{};
    CaptureParams params{nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 2, KeepGoing, nullptr};
    ASSERT_EQ(Tavrin_Capture(h, &captured, &params), TAVRIN_OK);
    ASSERT_EQ(captured.Kind, TAVRIN_IMAGE_TWO_FINGER);
    ASSERT_EQ(captured.Width, 400u);
    ASSERT_EQ(captured.Height, 400u);

    ProcessParams process{TAVRIN_TEMPLATE_ISO, {1, 2}};
    TemplateSet set{};
    EXPECT_EQ(Tavrin_Process(h, &process, &captured, &set, nullptr), TAVRIN_OK);
    EXPECT_EQ(set.Count, 2);
    Tavrin_FreeTemplates(h, &set);
    QualityInfo quality{};
    EXPECT_EQ(Tavrin_GetQualityInfo(h, &captured, 0, &quality), TAVRIN_OK);
    EXPECT_EQ(quality.Count, 2);
    Tavrin_FreeImage(h, &captured);
    EXPECT_EQ(Tavrin_CloseDevice(h, 0x00FF), TAVRIN_OK);
}

}  // namespace
}  // namespace tavrin::test
