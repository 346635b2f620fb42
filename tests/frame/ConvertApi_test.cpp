// Tavrin_ConvertTemplate through the public interface: conversions give what extraction in the
// target type gives, and unreadable input is refused with a code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/LastError.h"
#include "common/TestData.h"
#include "tavrin.h"

namespace {

using tavrin::io::GreyImage;

class ConvertApi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Tavrin_Init(&h), TAVRIN_OK); }
    void TearDown() override { Tavrin_Terminate(&h); }

    std::vector<uint8_t> Extract(const GreyImage &image, int type, uint32_t kind, uint32_t finger) {
        ScanImage scan{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), kind,
                       const_cast<uint8_t *>(image.pixels.data())};
        ProcessParams params{type, {finger, 0}};
        TemplateSet set{};
        if (Tavrin_Process(h, &params, &scan, &set, nullptr) != TAVRIN_OK || set.Count != 1) return {};
        std::vector<uint8_t> bytes(set.Entries[0].Data, set.Entries[0].Data + set.Entries[0].Size);
        Tavrin_FreeTemplates(h, &set);
        return bytes;
    }

    uint32_t Convert(uint32_t from, const std::vector<uint8_t> &in, uint32_t to, const RecordInfo *info,
                     std::vector<uint8_t> &out, uint32_t capacity = TAVRIN_MAX_TEMPLATE_BYTES) {
        TemplateEntry entry{0, static_cast<uint32_t>(in.size()), const_cast<uint8_t *>(in.data())};
        out.assign(TAVRIN_MAX_TEMPLATE_BYTES, 0xEE);
        uint32_t size = 0;
        const uint32_t r = Tavrin_ConvertTemplate(h, from, &entry, to, info, out.data(), capacity, &size);
        EXPECT_EQ(Tavrin_GetLastError(), r);
        out.resize(r == TAVRIN_OK ? size : 0);
        lastSize = size;
        return r;
    }

    TAVRIN_HANDLE h = nullptr;
    uint32_t lastSize = 0;
};

// Two records that state the same: equal headers and extended data and the same minutiae,
// whose order may differ among minutiae of equal x (imports sort them by y).
void ExpectSameRecord(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, std::size_t header) {
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), header);
    const std::size_t n = a[header - 1], end = header + 6 * n;
    auto part = [](const std::vector<uint8_t> &r, std::size_t from, std::size_t to) {
        return std::vector<uint8_t>(r.begin() + static_cast<long>(from), r.begin() + static_cast<long>(to));
    };
    EXPECT_EQ(part(a, 0, header), part(b, 0, header));
    EXPECT_EQ(part(a, end, a.size()), part(b, end, b.size()));
    auto minutiae = [&](const std::vector<uint8_t> &r) {
        std::vector<uint64_t> m;  // each minutia's six bytes as one number
        for (std::size_t i = header; i < end; i += 6) {
            uint64_t v = 0;
            for (std::size_t k = 0; k < 6; ++k) v = v << 8 | r[i + k];
            m.push_back(v);
        }
        std::sort(m.begin(), m.end());
        return m;
    };
    EXPECT_EQ(minutiae(a), minutiae(b));
}

GreyImage DataImage(const char *set, const char *name) {
    return tavrin::test::LoadImageOrFail(tavrin::test::DataDir() + "/" + set + "/" + name + ".pgm");
}

// A record written from the extracted FeatureTemplate with the image's header values is the
// record extraction writes; and every record converts into every other type as extraction
// gives it (the ISO record carries the CC vector, so it reads back to the same template).
TEST_F(ConvertApi, ConversionsGiveWhatExtractionInTheTargetTypeGives) {
    TAVRIN_REQUIRE_DATA();
    // An odd-sized rolled image: the half sizes of the FeatureTemplate do not give its size.
    GreyImage image = DataImage("fvc2002_db2_b", "103_4");
    GreyImage odd;
    odd.width = image.width - 1;
    odd.height = image.height - 3;
    for (int y = 0; y < odd.height; ++y)
        odd.pixels.insert(odd.pixels.end(), image.pixels.begin() + y * image.width,
                          image.pixels.begin() + y * image.width + odd.width);
    const std::vector<uint8_t> feature = Extract(odd, 3, TAVRIN_IMAGE_ROLLED, 7);
    const std::vector<uint8_t> iso = Extract(odd, 1, TAVRIN_IMAGE_ROLLED, 7);
    const std::vector<uint8_t> ansi = Extract(odd, 0, TAVRIN_IMAGE_ROLLED, 7);
    ASSERT_FALSE(feature.empty());
    ASSERT_FALSE(iso.empty());
    const RecordInfo info{static_cast<uint32_t>(odd.width), static_cast<uint32_t>(odd.height), 7, 1, iso[26]};

    std::vector<uint8_t> out;
    ASSERT_EQ(Convert(3, feature, 1, &info, out), TAVRIN_OK);
    EXPECT_EQ(out, iso);
    ASSERT_EQ(Convert(3, feature, 0, &info, out), TAVRIN_OK);
    EXPECT_EQ(out, ansi);
    ASSERT_EQ(Convert(1, iso, 0, nullptr, out), TAVRIN_OK);  // the header travels with the record
    ExpectSameRecord(out, ansi, 30);
    ASSERT_EQ(Convert(1, iso, 1, nullptr, out), TAVRIN_OK);
    ExpectSameRecord(out, iso, 28);
    ASSERT_EQ(Convert(3, feature, 3, nullptr, out), TAVRIN_OK);
    EXPECT_EQ(out, feature);

    // ISO -> FeatureTemplate -> ISO: the minutiae, the vector and the header survive.
    std::vector<uint8_t> imported, back;
    ASSERT_EQ(Convert(1, iso, 3, nullptr, imported), TAVRIN_OK);
    EXPECT_EQ(imported[13], feature[13]);
    ASSERT_EQ(Convert(3, imported, 1, &info, back), TAVRIN_OK);
    ExpectSameRecord(back, iso, 28);
    // Without header values a FeatureTemplate states twice its half sizes and zeros.
    ASSERT_EQ(Convert(3, feature, 1, nullptr, out), TAVRIN_OK);
    EXPECT_EQ(out[14] << 8 | out[15], (odd.width / 2) * 2);
    EXPECT_EQ(out[24] + out[25] + out[26], 0);
}

TEST_F(ConvertApi, RefusalsCarryTheirCodes) {
    TAVRIN_REQUIRE_DATA();
    const GreyImage image = DataImage("fvc2002_db1_b", "101_1");
    const std::vector<uint8_t> feature = Extract(image, 3, TAVRIN_IMAGE_FLAT, 1);
    const std::vector<uint8_t> iso = Extract(image, 1, TAVRIN_IMAGE_FLAT, 1);
    ASSERT_FALSE(feature.empty());
    std::vector<uint8_t> out;

    EXPECT_EQ(Convert(4, iso, 1, nullptr, out), TAVRIN_ERR_TEMPLATE_TYPE);
    EXPECT_EQ(Convert(1, iso, 4, nullptr, out), TAVRIN_ERR_TEMPLATE_TYPE);
    // Truncated by one byte, in either family of types; a record given as the other record.
    EXPECT_EQ(Convert(1, std::vector<uint8_t>(iso.begin(), iso.end() - 1), 3, nullptr, out), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Convert(3, std::vector<uint8_t>(feature.begin(), feature.end() - 1), 1, nullptr, out),
              TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Convert(3, iso, 1, nullptr, out), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Convert(1, {}, 3, nullptr, out), TAVRIN_ERR_BAD_ARGUMENT);
    const RecordInfo badSize{0, 300, 1, 0, 50};
    EXPECT_EQ(Convert(3, feature, 1, &badSize, out), TAVRIN_ERR_BAD_ARGUMENT);
    // Too small a buffer: refused, the needed length reported.
    std::vector<uint8_t> small;
    EXPECT_EQ(Convert(3, feature, 1, nullptr, small, 40), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(lastSize, 30u + 6 * feature[13] + 52);

    TemplateEntry entry{0, static_cast<uint32_t>(iso.size()), const_cast<uint8_t *>(iso.data())};
    uint8_t buffer[8];
    uint32_t size = 0;
    EXPECT_EQ(Tavrin_ConvertTemplate(nullptr, 1, &entry, 3, nullptr, buffer, 8, &size), TAVRIN_ERR_NULL_HANDLE);
    EXPECT_EQ(Tavrin_ConvertTemplate(h, 1, nullptr, 3, nullptr, buffer, 8, &size), TAVRIN_ERR_BAD_ARGUMENT);
    EXPECT_EQ(Tavrin_ConvertTemplate(h, 1, &entry, 3, nullptr, buffer, 8, nullptr), TAVRIN_ERR_BAD_ARGUMENT);
}

}  // namespace
