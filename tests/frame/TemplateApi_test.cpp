// The template exports on templates whose buffers hold exactly what their header asks
// (32 + 4 * count bytes, no CC vector): nothing is read past them, whatever the count says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tavrin.h"

namespace {

std::vector<uint8_t> Template(int count, uint8_t capacityCode) {
    std::vector<uint8_t> t(static_cast<std::size_t>(32 + 4 * count));
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7);
    t[13] = static_cast<uint8_t>(count);
    t[19] = capacityCode;
    t[20] = 0;  // no CC vector, no legacy block
    return t;
}

TEST(TemplateApi, CompactCountsAboveTheLayoutAreRefused) {
    const std::vector<uint8_t> image(64 * 64, 128);
    for (int count : {63, 91, 200}) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> source = Template(count, 62);
        std::vector<uint8_t> destination(112, 0xAB);
        EXPECT_EQ(FPD_TempletResize(destination.data(), source.data(), 112), 2);
        EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](uint8_t b) { return b == 0xAB; }));
        EXPECT_EQ(FPD_CalcQuality(64, 64, image.data(), source.data()), 0);
    }
}

TEST(TemplateApi, CCDistanceOfTemplatesWithoutAVectorIsMinusOne) {
    for (uint8_t code : {62, 80, 128, 130}) {
        SCOPED_TRACE(static_cast<int>(code));
        const std::vector<uint8_t> a = Template(10, code), b = Template(20, code);
        EXPECT_EQ(FPD_GetCCDistance(a.data(), b.data()), -1);
        EXPECT_EQ(FPD_GetCCDistance(a.data(), a.data()), -1);
    }
    // With the vector announced and present the distance is read.
    std::vector<uint8_t> v = Template(10, 80);
    v.insert(v.end(), 48, 0x03);
    v[20] = 0x04;
    const std::vector<uint8_t> exact(v.begin(), v.end());
    EXPECT_EQ(FPD_GetCCDistance(exact.data(), exact.data()), 0);
    EXPECT_EQ(FPD_GetCCDistance(exact.data(), Template(10, 80).data()), -1);
}

}  // namespace
