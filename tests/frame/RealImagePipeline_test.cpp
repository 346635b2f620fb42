// The whole extractor and matcher through the exported C functions, on real fingerprint
// images: impressions of one finger match, different fingers do not.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "common/TestData.h"
#include "tavrin.h"

namespace {

// Templates are extracted from real images with the global-state exports, and the matcher is then
// run over pairs of them. ExtractWithExports brackets each extraction with FPD_initGlobal and
// FPD_freeGlobalMem, and ExtractSubset gathers a bounded number of results from a data set. The
// tests count scores above the two thresholds defined here, check that related comparison entries
// agree, and repeat an extraction after a different image to show that no state carries over.
constexpr int32_t kLevel1 = 466, kLevel5 = 1467;

struct Extracted {
    int finger = 0;
    std::vector<uint8_t> bytes;  // the 400-byte layout
};

std::vector<uint8_t> ExtractWithExports(const tavrin::io::GreyImage &image) {
    FPD_initGlobal(image.width, image.height, 500, 400);
    // The fixed fill gives bytes the extractor does not write a known value, so whole buffers can
    // be compared for equality. The size fits the largest result: 32 + 4 * 80 + 48 = 400.
    std::vector<uint8_t> t(400, 0xEE);
    int32_t length = 0;
    const int32_t r = FPD_Process(image.pixels.data(), t.data(), &length, nullptr);
    FPD_freeGlobalMem();
    EXPECT_EQ(r, 0);
    EXPECT_EQ(length, 32 + 4 * t[13] + 48);
    EXPECT_LE(t[13], 80);
    return t;
}

// Impressions 1..4 of the first five fingers of a data set.
std::vector<Extracted> ExtractSubset(const std::string &set) {
    std::vector<Extracted> out;
    std::set<int> fingers;
    for (const auto &img : tavrin::test::ListDataSet(set)) {
        fingers.insert(img.finger);
        // The sixth distinct finger raises the set to 6, and from then on every image is skipped.
        // This yields complete fingers only if the listing keeps the images of one finger
        // together.
        if (fingers.size() > 5 || img.impression > 4) continue;
        out.push_back({img.finger, ExtractWithExports(tavrin::test::LoadImageOrFail(img.path))});
    }
    return out;
}

TEST(RealImagePipeline, ImpressionsOfOneFingerMatchAndOtherFingersDoNot) {
    TAVRIN_REQUIRE_DATA();
    int genuine = 0, genuineAbove5 = 0, impostor = 0, impostorAbove1 = 0;
    for (const std::string &set : tavrin::test::FingerDataSets()) {
        const std::vector<Extracted> t = ExtractSubset(set);
        int setGenuine = 0, setAbove5 = 0;
        for (std::size_t i = 0; i < t.size(); ++i) {
            // Starting at i + 1 compares each unordered pair once and no template with itself.
            // Five fingers with four impressions give 190 pairs, 30 of them genuine.
            for (std::size_t j = i + 1; j < t.size(); ++j) {
                int32_t score = -1, pairs = -1;
                const int32_t r = FCD_CompareTwo(t[i].bytes.data(), t[j].bytes.data(), &score, &pairs);
                ASSERT_TRUE(r == 0 || r == 5 || r == 6 || r == 104) << r;
                // A comparison that ended with a code other than 0 still counts as a pair, with
                // score 0, so failures lower the genuine rate instead of dropping out of it.
                if (r != 0) score = 0;
                ASSERT_GE(score, 0);
                ASSERT_LE(score, 9999);
                if (t[i].finger == t[j].finger) {
                    ++setGenuine;
                    setAbove5 += score > kLevel5;
                } else {
                    ++impostor;
                    impostorAbove1 += score > kLevel1;
                }
            }
        }
        RecordProperty(set + "_genuine_above_level5", std::to_string(setAbove5) + "/" + std::to_string(setGenuine));
        // Multiplying avoids fractions: with 30 genuine pairs, 23 above the threshold pass since
        // 92 >= 90, while 22 fail with 88.
        EXPECT_GE(setAbove5 * 4, setGenuine * 3) << set;  // at least 75 % in every set
        genuine += setGenuine;
        genuineAbove5 += setAbove5;
    }
    ASSERT_GT(genuine, 0);
    std::printf("genuine above level 5: %d/%d, impostor above level 1: %d/%d\n", genuineAbove5, genuine, impostorAbove1,
                impostor);
    EXPECT_GE(genuineAbove5 * 100, genuine * 85);
    // The impostor rate is bounded at 3 %, measured at the lower threshold, where wrong matches
    // are likeliest.
    EXPECT_LE(impostorAbove1 * 100, impostor * 3);
}

TEST(RealImagePipeline, ExportedComparisonEntriesAgreeWithEachOther) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<std::string> sets = tavrin::test::FingerDataSets();
    ASSERT_FALSE(sets.empty());
    const std::vector<Extracted> t = ExtractSubset(sets.front());
    ASSERT_GE(t.size(), 5u);
    // Index 4 is another finger when the first one contributes its four impressions at indices 0
    // to 3.
    const uint8_t *a = t[0].bytes.data(), *b = t[1].bytes.data(), *other = t[4].bytes.data();
    int32_t s1 = 0, p1 = 0, s2 = 0, p2 = 0;
    ASSERT_EQ(FCD_CompareTwo(a, b, &s1, &p1), 0);
    EXPECT_EQ(FCD_Match2fingerRegion(a, b, &s2, &p2), 0);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(FCD_Verify2fingerRegion(a, b, &s2, &p2, 1), 0);
    EXPECT_EQ(s1, s2);
    int32_t s3 = 0, p3 = 0;
    // The reverse entry with (a, b) must equal the plain entry with the arguments exchanged.
    FCD_Verify2fingerReverse(a, b, &s2, &p2, 1);
    FCD_Verify2finger(b, a, &s3, &p3, 1);
    EXPECT_EQ(s2, s3);
    EXPECT_EQ(p2, p3);
    FCD_Match2finger(a, b, &s2, &p2);
    FCD_CompareTwo_Old(a, b, &s3, &p3);
    EXPECT_EQ(s2, s3);
    // Decisions: the same finger passes a middle level, another finger does not pass level 1.
    EXPECT_EQ(FCD_VerifyOne2One(a, b, 5), 0);
    EXPECT_EQ(FCD_VerifyOne2One(a, other, 1), 103);
    // Level 10 is out of range and has a code of its own, distinct from the 103 of a refused
    // match.
    EXPECT_EQ(FCD_VerifyOne2One(a, b, 10), 109);
    EXPECT_EQ(FCD_Verify(a, b, b, 5), 0);
    EXPECT_EQ(FCD_Verify(other, other, a, 5), 104);
    // A template against itself is flagged as a copy; two impressions are not.
    EXPECT_EQ(FCD_FakeTest(a, a), 107);
    EXPECT_EQ(FCD_FakeTest(a, b), 0);
    // Null templates are refused, not read.
    EXPECT_EQ(FCD_CompareTwo(nullptr, b, &s1, &p1), 5);
    EXPECT_EQ(FCD_CompareTwo(a, nullptr, &s1, &p1), 6);
}

TEST(RealImagePipeline, ExtractionIsDeterministicAcrossRuns) {
    TAVRIN_REQUIRE_DATA();
    const auto images = tavrin::test::ListDataSet("fvc2002_db2_b");
    if (images.size() < 2) GTEST_SKIP() << "data set fvc2002_db2_b not found";
    const auto first = tavrin::test::LoadImageOrFail(images[0].path);
    const auto second = tavrin::test::LoadImageOrFail(images[1].path);
    const auto once = ExtractWithExports(first);
    ExtractWithExports(second);  // another image in between
    EXPECT_EQ(ExtractWithExports(first), once);
}

}  // namespace
