// Templates extracted from real images survive both exchange records and still compare with
// themselves above the highest security level.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <tuple>
#include <vector>

#include "common/TestData.h"
#include "frame/CompareTyped.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"
#include "tavrin.h"

namespace tavrin {
namespace {

using Key = std::tuple<int, int, int, int>;

// Decodes the 4-byte minutiae behind the header and sorts them, so two templates compare equal
// whatever order they store them in. Repeated minutiae are kept, so a lost duplicate still shows.
// The buffer must hold as many minutiae as its count byte states.
std::vector<Key> MinutiaSet(const std::uint8_t *t) {
    std::vector<Key> keys;
    for (int i = 0; i < t[kOffCount]; ++i) {
        const Minutia m = DecodeMinutia(t + kHeaderSize + 4 * i);
        keys.emplace_back(m.x, m.y, m.direction, m.type);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(ExchangeRoundTrip, ExtractedTemplatesSurviveBothRecords) {
    TAVRIN_REQUIRE_DATA();
    int checked = 0;
    for (const std::string &set : test::FingerDataSets()) {
        for (const auto &entry : test::ListDataSet(set)) {
            if (entry.impression > 2) continue;
            const io::GreyImage image = test::LoadImageOrFail(entry.path);
            // Configured anew for each image because the size belongs to the configuration. The
            // last argument is the template capacity and must match the size of t below.
            FPD_initGlobal(image.width, image.height, 500, 600);
            std::vector<std::uint8_t> t(600);
            std::int32_t length = 0;
            const std::int32_t r = FPD_Process(image.pixels.data(), t.data(), &length, nullptr);
            // Released before the assertion, which would leave the test and skip the release.
            FPD_freeGlobalMem();
            ASSERT_EQ(r, 0) << entry.path;
            // Cut to the written length, since the size of t is later passed on as the template's
            // size.
            t.resize(static_cast<std::size_t>(length));
            RecordView view;
            view.quality = 60;
            view.fingerPosition = 7;
            view.width = static_cast<std::uint16_t>(image.width);
            view.height = static_cast<std::uint16_t>(image.height);

            std::vector<std::uint8_t> r0(kMaxRecordType0Bytes), r1(kMaxRecordType1Bytes);
            const std::size_t n0 = WriteRecordType0(view, t, r0), n1 = WriteRecordType1(view, t, r1);
            // With 30 minutiae the type-0 record takes 32 + 180 = 212 bytes and the type-1 record
            // 6 * 35 + 52 = 262.
            ASSERT_EQ(n0, 32u + 6 * t[kOffCount]);
            ASSERT_EQ(n1, 6u * (t[kOffCount] + 5) + 52);
            std::vector<std::uint8_t> back0(kMaxImportedTemplateBytes), back1(kMaxImportedTemplateBytes);
            // The spans end at the bytes written, not at the end of the larger buffers.
            ASSERT_EQ(ReadRecordType0(std::span(r0.data(), n0), back0), kRecordOk) << entry.path;
            ASSERT_EQ(ReadRecordType1(std::span(r1.data(), n1), back1), kRecordOk) << entry.path;
            EXPECT_EQ(MinutiaSet(back0.data()), MinutiaSet(t.data())) << entry.path;
            EXPECT_EQ(MinutiaSet(back1.data()), MinutiaSet(t.data())) << entry.path;
            // The type-1 record carries the CC vector back.
            const int n = t[kOffCount];
            EXPECT_TRUE(back1[kOffFlags] & kFlagCCVector);
            // The vector's offset depends on the minutia count, so one offset serves both
            // templates only because their counts agree.
            EXPECT_TRUE(std::equal(t.begin() + CCVectorOffset(n), t.begin() + CCVectorOffset(n) + kCCVectorBytes,
                                   back1.begin() + CCVectorOffset(n)));
            // The record holds the full width, and the import halves it rounding up: 301 becomes
            // 151.
            EXPECT_EQ(ReadU16LE(&back0[kOffHalfWidth]), (image.width + 1) / 2);

            ThresholdBlock block{};
            for (int i = 0; i < 9; ++i) block.securityThresholds[i] = kDefaultSecurityThresholds[i];
            const TemplateEntry e0{0, static_cast<std::uint32_t>(n0), r0.data()};
            const TemplateEntry e1{0, static_cast<std::uint32_t>(n1), r1.data()};
            const TemplateEntry e3{0, static_cast<std::uint32_t>(t.size()), t.data()};
            // Templates with fewer than 8 minutiae are checked for the round trip only. The
            // comparisons mix types on purpose, a record against the extracted template and then
            // one record against the other, at level 9.
            if (n >= 8) {
                EXPECT_EQ(CompareTyped(block, 0, e0, 3, e3, 9, nullptr, nullptr), TAVRIN_OK) << entry.path;
                EXPECT_EQ(CompareTyped(block, 1, e1, 0, e0, 9, nullptr, nullptr), TAVRIN_OK) << entry.path;
            }
            ++checked;
        }
    }
    // Fails the test when the loops found no image, which would otherwise pass without checking
    // anything.
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace tavrin
