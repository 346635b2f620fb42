// Tavrin_Process, Tavrin_GetQualityInfo and Tavrin_CompareTwo through the public interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common/TestData.h"
#include "frame/CompareTyped.h"
#include "frame/ScanContext.h"
#include "match/CompareTemplates.h"
#include "template/FeatureTemplate.h"
#include "tavrin.h"

namespace {

using tavrin::io::GreyImage;

// Extraction, quality rating and one-to-one comparison are run through the exported C functions,
// with a fixture that opens a handle before each test and closes it afterwards. Template turns an
// image into bytes the test owns, and Compare hands two such buffers back under chosen template
// types and a level, so many tests read as image, template, decision. Some tests go beneath that
// interface to CompareTyped, CompareTemplates or the FCD and FPD exports, either for a reference
// value or to supply thresholds of their own. Tests on real images start with TAVRIN_REQUIRE_DATA;
// argument checks and generated input do without it.
class ProcessApi : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with a handle that
    // was not opened. TearDown still runs in that case.
    void SetUp() override { ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK); }
    void TearDown() override { Tavrin_Terminate(&h); }

    // One template of a single-finger image, or an empty vector.
    std::vector<uint8_t> Template(const GreyImage &image, int type, uint32_t kind = TAVRIN_IMAGE_FLAT) {
        ScanImage scan{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), kind,
                       const_cast<uint8_t *>(image.pixels.data())};
        // Two finger positions are passed even for a single finger; the first one is used, which
        // the check for 3 below confirms.
        ProcessParams params{type, {3, 4}};
        TemplateSet set{};
        if (Tavrin_Process(h, &params, &scan, &set, nullptr) != TAVRIN_OK || set.Count != 1) return {};
        // The entries belong to the library and go away with Tavrin_FreeTemplates, so the bytes
        // are copied out before that call.
        std::vector<uint8_t> bytes(set.Entries[0].Data, set.Entries[0].Data + set.Entries[0].Size);
        EXPECT_EQ(set.Entries[0].FingerPosition, 3u);
        Tavrin_FreeTemplates(h, &set);
        return bytes;
    }

    // Each entry's Size is exactly the vector's length, so a test that shortens a vector also
    // shortens what the library is told it may read. The score is optional and the pair count is
    // not requested, which exercises null output pointers on the way.
    uint32_t Compare(uint32_t t1, const std::vector<uint8_t> &a, uint32_t t2, const std::vector<uint8_t> &b,
                     uint32_t level, uint32_t *score = nullptr) {
        TemplateEntry ea{0, static_cast<uint32_t>(a.size()), const_cast<uint8_t *>(a.data())};
        TemplateEntry eb{0, static_cast<uint32_t>(b.size()), const_cast<uint8_t *>(b.data())};
        return Tavrin_CompareTwo(h, t1, &ea, t2, &eb, level, score, nullptr);
    }

    TAVRIN_HANDLE h = nullptr;
};

// The path is the data directory, the set and the name with the extension added: "fvc2002_db1_b"
// and "101_1" give <data dir>/fvc2002_db1_b/101_1.pgm.
GreyImage DataImage(const char *set, const char *name) {
    const std::string dir = tavrin::test::DataDir();
    return tavrin::test::LoadImageOrFail(dir + "/" + set + "/" + name + ".pgm");
}

// Two single-finger images side by side on a white canvas larger than the 500 x 500 finger
// images it is cut into.
GreyImage SideBySide(const GreyImage &left, const GreyImage &right) {
    GreyImage c;
    // The 120 extra columns are three white strips of 40: left margin, gap and right margin. Two
    // images 300 wide give a canvas of 720, with the first at columns 40 to 339 and the second at
    // 380 to 679.
    c.width = left.width + right.width + 120;
    c.height = std::max(left.height, right.height) + 240;
    // The cast comes before the multiplication so that the product is formed in size_t and not in
    // int.
    c.pixels.assign(static_cast<std::size_t>(c.width) * c.height, 255);
    // Rows are copied one at a time because the canvas and the image have different strides. The
    // copy does no clipping, so the offsets passed below must keep the image inside the canvas.
    auto put = [&c](const GreyImage &img, int x0, int y0) {
        for (int y = 0; y < img.height; ++y)
            std::memcpy(&c.pixels[static_cast<std::size_t>(y0 + y) * c.width + x0], &img.pixels[static_cast<std::size_t>(y) * img.width], img.width);
    };
    put(left, 40, 120);
    put(right, left.width + 80, 120);
    return c;
}

TEST_F(ProcessApi, ArgumentChecksLeaveTheSetUntouched) {
    std::vector<uint8_t> pixels(300 * 300, 255);
    ScanImage scan{300, 300, 1, pixels.data()};
    ProcessParams params{4, {0, 0}};
    // Recognisable values show any write to the set. The entry pointer is not a valid address, so
    // a call that followed or released it would most likely crash the test.
    TemplateSet set{9, 7, reinterpret_cast<TemplateEntry *>(0x10)};
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, nullptr), TAVRIN_ERR_TEMPLATE_TYPE);
    EXPECT_EQ(set.TemplateType, 9u);
    EXPECT_EQ(set.Count, 7);
    // The type is signed, so the range needs a check at both ends: 4 is one above the last valid
    // type and -1 one below the first.
    params.TemplateType = -1;
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, nullptr), TAVRIN_ERR_TEMPLATE_TYPE);
    // With a valid type in place, each of the following refusals can only come from the single
    // argument that was changed.
    params.TemplateType = 2;
    EXPECT_EQ(Tavrin_Process(h, nullptr, &scan, &set, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_Process(h, &params, nullptr, &set, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, nullptr, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_Process(nullptr, &params, &scan, &set, nullptr), TAVRIN_ERR_NULL_HANDLE);
    // The set's count is one byte: 255 extra templates and a new one cannot be handed out.
    std::vector<TemplateEntry> many(255, TemplateEntry{0, 0, nullptr});
    // 255 + 1 is 256, which would wrap to 0 in the one-byte count.
    TemplateSet extra{2, 255, many.data()};
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, &extra), TAVRIN_ERR_BAD_ARGUMENT);
    // A count of 2 without an entry array must be refused before the copying of extras starts.
    TemplateSet broken{2, 2, nullptr};
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, &broken), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(set.Count, 7);
    // No fingerprint: extraction fails and the set is left empty.
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, nullptr), TAVRIN_ERR_EXTRACTION);
    // Unlike the refused arguments above, a failed extraction does write the set: the stale
    // pointer is replaced by null, so the caller has nothing to free, and the type is the
    // requested one.
    EXPECT_EQ(set.Count, 0);
    EXPECT_EQ(set.Entries, nullptr);
    EXPECT_EQ(set.TemplateType, 2u);
}

TEST_F(ProcessApi, NewTemplateComesFirstThenCopiesOfTheExtraSetInOrder) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage image = DataImage("fvc2002_db1_b", "101_1");
    ScanImage scan{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 1,
                   const_cast<uint8_t *>(image.pixels.data())};
    // Different lengths and contents make swapped entries or sizes visible. The arrays live on the
    // stack, so freeing the result must release copies and never these buffers.
    uint8_t x[5] = {1, 2, 3, 4, 5}, y[3] = {9, 8, 7};
    TemplateEntry extras[2] = {{11, 5, x}, {12, 3, y}};
    TemplateSet extra{2, 2, extras};
    ProcessParams params{2, {21, 22}};
    TemplateSet set{};
    ASSERT_EQ(Tavrin_Process(h, &params, &scan, &set, &extra), TAVRIN_OK);
    ASSERT_EQ(set.Count, 3);
    EXPECT_EQ(set.TemplateType, 2u);
    EXPECT_EQ(set.Entries[0].FingerPosition, 21u);
    // A fresh type 2 template is a 32-byte header, 4 bytes per minutia and a 48-byte vector, with
    // the count in byte 13. With 30 minutiae that is 32 + 120 + 48 = 200.
    EXPECT_EQ(set.Entries[0].Size, 32u + 4 * set.Entries[0].Data[13] + 48);
    EXPECT_EQ(set.Entries[1].FingerPosition, 11u);
    ASSERT_EQ(set.Entries[1].Size, 5u);
    EXPECT_EQ(std::memcmp(set.Entries[1].Data, x, 5), 0);
    EXPECT_NE(set.Entries[1].Data, x);  // a copy
    EXPECT_EQ(set.Entries[2].FingerPosition, 12u);
    EXPECT_EQ(std::memcmp(set.Entries[2].Data, y, 3), 0);
    EXPECT_EQ(Tavrin_FreeTemplates(h, &set), TAVRIN_OK);
}

TEST_F(ProcessApi, OutputLengthsByTemplateType) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage image = DataImage("fvc2002_db2_b", "101_1");
    const auto t2 = Template(image, 2), t3 = Template(image, 3), t0 = Template(image, 0), t1 = Template(image, 1);
    ASSERT_FALSE(t2.empty());
    ASSERT_FALSE(t3.empty());
    // The count of type 3 also predicts the lengths of types 0 and 1 below, so the exchange
    // records are expected to carry the minutiae of the 128 layout and not those of the smaller 80
    // layout.
    const int n2 = t2[13], n3 = t3[13];
    EXPECT_LE(n2, 80);
    EXPECT_LE(n3, 128);
    EXPECT_EQ(t2.size(), 32u + 4 * n2 + 48);
    EXPECT_EQ(t3.size(), 32u + 4 * n3 + 48);
    // Exchange records spend 6 bytes on a minutia. With 40 minutiae type 0 has 32 + 240 = 272
    // bytes and type 1 has 6 * 45 + 52 = 322.
    EXPECT_EQ(t0.size(), 32u + 6 * n3);
    EXPECT_EQ(t1.size(), 6u * (n3 + 5) + 52);  // a fresh template carries the CC vector
    // The signature contains zero bytes, so a string comparison would stop after "FMR"; memcmp
    // covers all eight.
    EXPECT_EQ(std::memcmp(t0.data(), "FMR\0 20\0", 8), 0);
    EXPECT_EQ(std::memcmp(t1.data(), "FMR\0 20\0", 8), 0);
}

TEST_F(ProcessApi, EveryFormatMatchesEveryOtherAtTheHighestLevel) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage image = DataImage("fvc2002_db1_b", "103_2");
    std::vector<uint8_t> t[4];
    // The array index doubles as the template type, which lets the loops below pass a and b both
    // as type and as index.
    for (int type = 0; type < 4; ++type) {
        t[type] = Template(image, type);
        ASSERT_FALSE(t[type].empty()) << type;
    }
    // All 16 ordered pairs are tried, so each mixed pair is compared in both directions. Level 9
    // is the highest one accepted; 10 is refused as a bad argument.
    for (uint32_t a = 0; a < 4; ++a)
        for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(Compare(a, t[a], b, t[b], 9), TAVRIN_OK) << a << " vs " << b;
}

TEST_F(ProcessApi, TwoFingerImageGivesTwoTemplatesThatMatchTheirSources) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage left = DataImage("fvc2002_db1_b", "104_1"), right = DataImage("fvc2002_db1_b", "107_1");
    const GreyImage both = SideBySide(left, right);
    ScanImage scan{static_cast<uint32_t>(both.width), static_cast<uint32_t>(both.height), TAVRIN_IMAGE_TWO_FINGER,
                   const_cast<uint8_t *>(both.pixels.data())};
    // Position 1 goes to the left finger and 2 to the right one. The comparisons with the
    // separately extracted images below prove that the entries are not swapped.
    ProcessParams params{3, {1, 2}};
    TemplateSet set{};
    ASSERT_EQ(Tavrin_Process(h, &params, &scan, &set, nullptr), TAVRIN_OK);
    ASSERT_EQ(set.Count, 2);
    EXPECT_EQ(set.Entries[0].FingerPosition, 1u);
    EXPECT_EQ(set.Entries[1].FingerPosition, 2u);
    const std::vector<uint8_t> first(set.Entries[0].Data, set.Entries[0].Data + set.Entries[0].Size);
    const std::vector<uint8_t> second(set.Entries[1].Data, set.Entries[1].Data + set.Entries[1].Size);
    Tavrin_FreeTemplates(h, &set);
    const auto leftAlone = Template(left, 3), rightAlone = Template(right, 3);
    EXPECT_EQ(Compare(3, first, 3, leftAlone, 5), TAVRIN_OK);
    EXPECT_EQ(Compare(3, second, 3, rightAlone, 5), TAVRIN_OK);
    // Matching pairs are asked for at level 5, but the crossed pair is tested at level 1, the
    // lowest accepted, so that even the loosest decision must tell the two fingers apart.
    EXPECT_EQ(Compare(3, first, 3, rightAlone, 1), TAVRIN_ERR_NO_MATCH);

    QualityInfo q{};
    ASSERT_EQ(Tavrin_GetQualityInfo(h, &scan, 0, &q), TAVRIN_OK);
    EXPECT_EQ(q.Count, 2);
    EXPECT_EQ(q.StructType, 0);
}

// A two-finger image lower than the 500 x 500 finger images is cut, extracted and rated; its
// thumbs are the thumbs of the whole capture it was cropped from.
TEST_F(ProcessApi, TwoFingerImageSmallerThanTheFingerImages) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage whole = DataImage("two_finger_slaps", "thumbs_1");
    // The crop offsets and the size of the large scan below are written for rows of 1600 pixels;
    // another width would shear the crop.
    ASSERT_EQ(whole.width, 1600);
    // The crop spans columns 408 to 1307 and rows 994 to 1443. Only its height is below 500; its
    // width of 900 is not.
    constexpr int kLeft = 408, kTop = 994, kWidth = 900, kHeight = 450;
    std::vector<uint8_t> crop;
    for (int r = 0; r < kHeight; ++r) {
        // The first row starts at 994 * 1600 + 408 = 1590808 in the whole image, and each further
        // row starts 1600 later.
        const auto from = whole.pixels.begin() + static_cast<long>(r + kTop) * whole.width + kLeft;
        crop.insert(crop.end(), from, from + kWidth);
    }
    // The checks inside are EXPECT because the fatal ASSERT macros need a function returning void.
    // The callers therefore assert the number of templates before they index the result.
    const auto templatesOf = [this](const ScanImage &scan) {
        ProcessParams params{3, {1, 2}};
        TemplateSet set{};
        EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, nullptr), TAVRIN_OK);
        std::vector<std::vector<uint8_t>> out;
        for (uint8_t i = 0; i < set.Count; ++i) out.emplace_back(set.Entries[i].Data, set.Entries[i].Data + set.Entries[i].Size);
        Tavrin_FreeTemplates(h, &set);
        return out;
    };
    const ScanImage small{kWidth, kHeight, TAVRIN_IMAGE_TWO_FINGER, crop.data()};
    const ScanImage large{1600, 1500, TAVRIN_IMAGE_TWO_FINGER, const_cast<uint8_t *>(whole.pixels.data())};
    const auto fromCrop = templatesOf(small), fromWhole = templatesOf(large);
    ASSERT_EQ(fromCrop.size(), 2u);
    ASSERT_EQ(fromWhole.size(), 2u);
    // Entry k of the crop is compared with entry k of the whole capture, so the cut must find both
    // the same fingers and the same order.
    for (int k = 0; k < 2; ++k) EXPECT_EQ(Compare(3, fromCrop[k], 3, fromWhole[k], 5), TAVRIN_OK) << k;

    QualityInfo q{};
    ASSERT_EQ(Tavrin_GetQualityInfo(h, &small, 0, &q), TAVRIN_OK);
    EXPECT_EQ(q.Count, 2);
    EXPECT_GT(q.Quality[0], 0);
    EXPECT_GT(q.Quality[1], 0);
}

TEST_F(ProcessApi, TwoFingerImageWithoutFingersIsRefusedWithAnEmptySet) {
    // The canvas is larger than 500 x 500 in both directions, so the refusal comes from the
    // missing fingers and not from the size.
    std::vector<uint8_t> white(900 * 600, 255);
    ScanImage scan{900, 600, TAVRIN_IMAGE_TWO_FINGER, white.data()};
    ProcessParams params{1, {1, 2}};
    // The count of 3 is stale on purpose; it must read 0 after the failed call, or a caller
    // looping over the entries would follow a null pointer.
    TemplateSet set{5, 3, nullptr};
    EXPECT_EQ(Tavrin_Process(h, &params, &scan, &set, nullptr), TAVRIN_ERR_NO_FINGER);
    EXPECT_EQ(set.Count, 0);
    EXPECT_EQ(set.Entries, nullptr);
    QualityInfo q{};
    // A zeroed struct would hide whether the failing call writes the count, so it starts at 9.
    q.Count = 9;
    EXPECT_EQ(Tavrin_GetQualityInfo(h, &scan, 0, &q), TAVRIN_ERR_NO_FINGER);
    EXPECT_EQ(q.Count, 0);
}

TEST_F(ProcessApi, QualityInfoChecks) {
    std::vector<uint8_t> pixels(300 * 300, 255);
    ScanImage scan{300, 300, 1, pixels.data()};
    QualityInfo q;
    // Filling every byte makes writes visible in the refused calls, and later shows that the
    // successful call clears the unused rating slots instead of leaving them as they were.
    std::memset(&q, 0x77, sizeof q);
    EXPECT_EQ(Tavrin_GetQualityInfo(h, &scan, 1, &q), TAVRIN_ERR_STRUCT_TYPE);
    EXPECT_EQ(q.Count, 0x77);  // untouched
    EXPECT_EQ(Tavrin_GetQualityInfo(h, nullptr, 0, &q), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_GetQualityInfo(h, &scan, 0, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    // A blank image is not an error for rating, although Tavrin_Process answers the same kind of
    // image with an extraction error. The caller gets a count of 1 and a rating of 0.
    ASSERT_EQ(Tavrin_GetQualityInfo(h, &scan, 0, &q), TAVRIN_OK);
    EXPECT_EQ(q.Count, 1);
    EXPECT_EQ(q.Quality[0], 0);  // nothing to rate on a blank image
    for (int i = 1; i < 10; ++i) EXPECT_EQ(q.Quality[i], 0);
}

TEST_F(ProcessApi, CompareTwoChecksItsArguments) {
    std::vector<uint8_t> t(100, 0);
    TemplateEntry e{0, 100, t.data()};
    // Levels run from 1 to 9, and these are the neighbours just outside both ends.
    for (uint32_t level : {0u, 10u}) EXPECT_EQ(Tavrin_CompareTwo(h, 2, &e, 2, &e, level, nullptr, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_CompareTwo(h, 4, &e, 2, &e, 5, nullptr, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_CompareTwo(h, 2, nullptr, 2, &e, 5, nullptr, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_CompareTwo(nullptr, 2, &e, 2, &e, 5, nullptr, nullptr), TAVRIN_ERR_NULL_HANDLE);
}

TEST_F(ProcessApi, GarbageAndTruncatedTemplatesAreNoMatchNeverACrash) {
    // The fixed seed repeats the same buffers on each run, so a failing round can be reproduced.
    std::mt19937 rng(17);
    // Size 0 is included, so empty templates are covered as well as ones longer than their
    // contents would call for.
    std::uniform_int_distribution<int> byte(0, 255), size(0, 1200);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> a(static_cast<std::size_t>(size(rng))), b(static_cast<std::size_t>(size(rng)));
        for (auto &v : a) v = static_cast<uint8_t>(byte(rng));
        for (auto &v : b) v = static_cast<uint8_t>(byte(rng));
        // Purely random bytes would hardly ever start with the signature, so every third round
        // plants it to get past that check. Since 3 and 4 share no factor, the planted buffer
        // meets each type: rounds 0, 9, 6 and 3 use types 0, 1, 2 and 3. The length test keeps the
        // copy inside a short buffer.
        if (round % 3 == 0 && a.size() >= 8) std::memcpy(a.data(), "FMR\0 20\0", 8);
        uint32_t score = 77;
        // The two type expressions walk through all 16 pairs in 16 rounds while the level cycles
        // through 1 to 9. Round 6, for example, compares type 2 with type 1 at level 7.
        const uint32_t r = Compare(round % 4, a, (round / 4) % 4, b, 1 + round % 9, &score);
        // Either decision is acceptable, since random bytes may describe a usable template; an
        // error code or a crash is not.
        EXPECT_TRUE(r == TAVRIN_OK || r == TAVRIN_ERR_NO_MATCH);
        EXPECT_LE(score, 9999u);
    }
}

TEST_F(ProcessApi, TruncatedRealTemplatesAreRefused) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage image = DataImage("fvc2002_db1_b", "105_3");
    const auto t1 = Template(image, 1), t3 = Template(image, 3);
    ASSERT_FALSE(t1.empty());
    // The full template has to match at the strictest level first, so that the refusals below are
    // due to the missing bytes alone.
    ASSERT_EQ(Compare(1, t1, 3, t3, 9), TAVRIN_OK);
    // The cuts are one byte short, half the record, and 20 bytes from its beginning. They are
    // compared at level 1, where a match would be easiest.
    for (std::size_t cut : {t1.size() - 1, t1.size() / 2, std::size_t{20}}) {
        std::vector<uint8_t> part(t1.begin(), t1.begin() + static_cast<long>(cut));
        EXPECT_EQ(Compare(1, part, 3, t3, 1), TAVRIN_ERR_NO_MATCH) << cut;
    }
    // The 49 bytes are the 48 of the vector and one byte of the last minutia. With 30 minutiae,
    // 200 bytes become 151, while header and minutiae need 152.
    std::vector<uint8_t> part3(t3.begin(), t3.end() - 49);  // the vector and one minutia short
    EXPECT_EQ(Compare(3, part3, 1, t1, 1), TAVRIN_ERR_NO_MATCH);
}

// FeatureTemplates are compared as FCD_CompareTwo compares them, whatever their capacity
// code, count or flags; each buffer is exactly Size bytes.
TEST_F(ProcessApi, FeatureTemplatesAreComparedAsTheMatcherTakesThem) {
    TAVRIN_REQUIRE_DATA();
    const auto a = Template(DataImage("fvc2002_db2_b", "101_1"), 3);
    const auto b = Template(DataImage("fvc2002_db2_b", "101_2"), 3);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    // The case with the vector cut away only means something if the header really announces one.
    ASSERT_TRUE(a[tavrin::kOffFlags] & tavrin::kFlagCCVector);
    // The header is copied unchanged, so its flags still announce a vector that the shorter buffer
    // no longer holds.
    const auto minutiaeOnly = [](const std::vector<uint8_t> &t) {
        return std::vector<uint8_t>(t.begin(), t.begin() + 32 + 4 * t[tavrin::kOffCount]);
    };
    // The template is taken by value, so changing the capacity byte leaves the caller's copy as
    // extracted.
    const auto withCode = [](std::vector<uint8_t> t, uint8_t code) {
        t[tavrin::kOffCapacity] = code;
        return t;
    };
    // Both templates' minutiae in one record: more than the 128 of its layout.
    std::vector<uint8_t> merged = minutiaeOnly(a);
    merged.insert(merged.end(), b.begin() + 32, b.begin() + 32 + 4 * b[tavrin::kOffCount]);
    // The count is a single byte. Two full templates of 128 would add up to 256 and wrap to 0,
    // which the assertion on the merged count below would report.
    merged[tavrin::kOffCount] = static_cast<uint8_t>(a[tavrin::kOffCount] + b[tavrin::kOffCount]);
    // The merged record ends after its minutiae, so the vector flag inherited from the first
    // template has to go.
    merged[tavrin::kOffFlags] = 0;
    ASSERT_GT(merged[tavrin::kOffCount], 128);
    struct Case {
        const char *name;
        std::vector<uint8_t> first, second;
    };
    const Case cases[] = {
        {"as extracted", a, b},
        {"unknown capacity code", withCode(a, 77), withCode(b, 0)},
        {"vector announced but cut away", minutiaeOnly(a), minutiaeOnly(b)},
        {"count above the layout", merged, merged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t expectedScore = -1, pairs = -1;
        // The direct export receives no buffer sizes; its score is the reference that the typed
        // comparison must reproduce.
        ASSERT_EQ(FCD_CompareTwo(c.first.data(), c.second.data(), &expectedScore, &pairs), 0);
        ASSERT_GT(expectedScore, 1467) << "the pair matches at level 5";
        uint32_t score = 0;
        // The same buffers are passed under both type numbers, so neither the decision nor the
        // score may depend on which of the two is named.
        for (uint32_t type : {2u, 3u}) {
            EXPECT_EQ(Compare(type, c.first, type, c.second, 5, &score), TAVRIN_OK);
            EXPECT_EQ(score, static_cast<uint32_t>(expectedScore));
        }
    }
    // One byte short of the minutiae the count announces: not compared.
    const std::vector<uint8_t> cut(a.begin(), a.begin() + 32 + 4 * a[tavrin::kOffCount] - 1);
    // The preset 77 shows that a refused template sets the score to 0 and does not leave the
    // caller's old value.
    uint32_t score = 77;
    EXPECT_EQ(Compare(3, cut, 3, b, 1, &score), TAVRIN_ERR_NO_MATCH);
    EXPECT_EQ(score, 0u);
}

// The decision is strict: a score equal to the level's threshold does not match.
TEST_F(ProcessApi, AScoreEqualToTheThresholdIsNoMatch) {
    TAVRIN_REQUIRE_DATA();
    const auto a = Template(DataImage("fvc2002_db1_b", "102_1"), 3);
    const auto b = Template(DataImage("fvc2002_db1_b", "102_2"), 3);
    uint32_t score = 0;
    ASSERT_EQ(Compare(3, a, 3, b, 1, &score), TAVRIN_OK);
    ASSERT_GT(score, 0u);
    tavrin::ThresholdBlock block{};
    // Level n reads entry n - 1. With a score of 2000, entry 4 holds 2000 and the others 1999:
    // level 5 asks 2000 > 2000 and refuses, level 4 asks 2000 > 1999 and accepts.
    for (int i = 0; i < 9; ++i) block.securityThresholds[i] = static_cast<int32_t>(score) - 1;
    block.securityThresholds[4] = static_cast<int32_t>(score);
    TemplateEntry ea{0, static_cast<uint32_t>(a.size()), const_cast<uint8_t *>(a.data())};
    TemplateEntry eb{0, static_cast<uint32_t>(b.size()), const_cast<uint8_t *>(b.data())};
    uint32_t s = 0, pairs = 0;
    EXPECT_EQ(tavrin::CompareTyped(block, 3, ea, 3, eb, 5, &s, &pairs), TAVRIN_ERR_NO_MATCH);
    EXPECT_EQ(tavrin::CompareTyped(block, 3, ea, 3, eb, 4, &s, &pairs), TAVRIN_OK);
    EXPECT_EQ(s, score);
    // The block also keeps the results of the latest comparison, and they must agree with the
    // values returned through the pointers.
    EXPECT_EQ(block.lastScore, static_cast<int32_t>(score));
    EXPECT_EQ(block.lastPairCount, static_cast<int32_t>(pairs));
}

}  // namespace

namespace {

// Builds a feature template by hand, with minutiae in descending x. The flags stay 0, so the 48
// zero bytes at the end are not announced as a vector. The count must fit one byte; 18 minutiae
// give 32 + 72 + 48 = 152 bytes.
std::vector<uint8_t> SortedTemplate(std::vector<tavrin::Minutia> m) {
    std::sort(m.begin(), m.end(), [](const tavrin::Minutia &a, const tavrin::Minutia &b) { return a.x > b.x; });
    std::vector<uint8_t> t(32 + 4 * m.size() + 48, 0);
    t[tavrin::kOffCount] = static_cast<uint8_t>(m.size());
    tavrin::WriteU16LE(&t[tavrin::kOffHalfWidth], 150);
    tavrin::WriteU16LE(&t[tavrin::kOffHalfHeight], 150);
    t[tavrin::kOffCapacity] = tavrin::kCapacity400;
    for (std::size_t i = 0; i < m.size(); ++i) tavrin::EncodeMinutia(m[i], &t[32 + 4 * i]);
    return t;
}

// A pair found by a search over generated templates: from A no candidate pair gathers any
// support (no anchor), from B the comparison succeeds. The typed comparison then compares
// again with the roles swapped and reports the second run's score.
TEST(CompareTyped, NoAnchorTriggersTheReverseComparisonWhoseScoreIsReported) {
    const auto a = SortedTemplate({{-29, -58, 47, 1}, {-33, 71, 125, 0}, {-86, -106, 27, 1}, {14, 10, 81, 1},
                                   {10, -76, 57, 1},  {-95, 67, 53, 1},  {-76, 75, 67, 0},   {-115, -76, 68, 1},
                                   {-56, -71, 73, 0}, {-57, -66, 36, 0}, {68, -89, 120, 1},  {16, -88, 26, 0},
                                   {-21, -12, 29, 0}, {-53, 34, 5, 1},   {41, -86, 97, 1},   {-44, -61, 22, 0},
                                   {62, 63, 100, 1},  {32, -17, 99, 0}});
    // Each of these nine minutiae is a neighbour of one in the first list, moved by at most 4 in
    // each of the first three values: {-36, 71, 121, 0} lies next to {-33, 71, 125, 0}. The first
    // list has nine more without a partner.
    const auto b = SortedTemplate({{-36, 71, 121, 0}, {12, 9, 82, 1}, {-59, -70, 77, 0}, {-60, -63, 38, 0},
                                   {71, -93, 121, 1}, {-50, 30, 1, 1}, {37, -86, 97, 1}, {-47, -64, 25, 0},
                                   {35, -16, 96, 0}});
    int forwardScore = -1, forwardPairs = -1, reverseScore = -1, reversePairs = -1;
    // Both directions are pinned down first. If the forward run found an anchor after a change to
    // the matcher, the typed call below would no longer exercise the reversal.
    ASSERT_EQ(tavrin::CompareTemplates(a.data(), b.data(), forwardScore, forwardPairs), tavrin::kCompareNoAnchor);
    ASSERT_EQ(tavrin::CompareTemplates(b.data(), a.data(), reverseScore, reversePairs), tavrin::kCompareOk);
    // Entry 4 is the threshold of level 5, the level used below, so the reverse score is known to
    // be enough for a match.
    ASSERT_GT(reverseScore, tavrin::kDefaultSecurityThresholds[4]);

    tavrin::ThresholdBlock block{};
    for (int i = 0; i < 9; ++i) block.securityThresholds[i] = tavrin::kDefaultSecurityThresholds[i];
    const TemplateEntry ea{0, static_cast<uint32_t>(a.size()), const_cast<uint8_t *>(a.data())};
    const TemplateEntry eb{0, static_cast<uint32_t>(b.size()), const_cast<uint8_t *>(b.data())};
    uint32_t score = 0, pairs = 0;
    EXPECT_EQ(tavrin::CompareTyped(block, 2, ea, 2, eb, 5, &score, &pairs), TAVRIN_OK);
    EXPECT_EQ(score, static_cast<uint32_t>(reverseScore));
    EXPECT_EQ(pairs, static_cast<uint32_t>(reversePairs));
}

}  // namespace

namespace {

TEST_F(ProcessApi, TheRatingReachesQualityInfoAndBothExchangeRecords) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage image = DataImage("fvc2002_db1_b", "106_1");
    ScanImage scan{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), 1,
                   const_cast<uint8_t *>(image.pixels.data())};
    QualityInfo q{};
    ASSERT_EQ(Tavrin_GetQualityInfo(h, &scan, 0, &q), TAVRIN_OK);
    ASSERT_EQ(q.Count, 1);
    EXPECT_GT(q.Quality[0], 0);
    EXPECT_LE(q.Quality[0], 99);
    const auto ansi = Template(image, 0), iso = Template(image, 1), feature = Template(image, 3);
    // The indexed bytes below, up to 28 in one record and 26 in the other, must exist before they
    // are read.
    ASSERT_GT(ansi.size(), 29u);
    ASSERT_GT(iso.size(), 27u);
    EXPECT_EQ(ansi[28], q.Quality[0]);  // finger quality of the ANSI finger view
    EXPECT_EQ(iso[26], q.Quality[0]);   // finger quality of the ISO finger view
    EXPECT_EQ(ansi[26], 3);             // finger position as given
    // The direct call needs no handle and must arrive at the same rating from the same image and
    // its type 3 template.
    EXPECT_EQ(FPD_CalcQuality(image.width, image.height, image.pixels.data(), feature.data()), q.Quality[0]);
}

TEST(CalcQuality, DegenerateInputRatesWithoutFault) {
    std::vector<uint8_t> grey(300 * 300, 128);
    // A null template is accepted and rated as having no minutiae, while a null image or an
    // unusable size gives 0.
    EXPECT_EQ(FPD_CalcQuality(300, 300, grey.data(), nullptr), 50);  // no area, no minutiae
    EXPECT_EQ(FPD_CalcQuality(300, 300, nullptr, nullptr), 0);
    EXPECT_EQ(FPD_CalcQuality(0, 300, grey.data(), nullptr), 0);
    // The product of the two sizes is a positive 25, so a check on the area alone would let this
    // through.
    EXPECT_EQ(FPD_CalcQuality(-5, -5, grey.data(), nullptr), 0);
}

}  // namespace
