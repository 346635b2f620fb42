// Pins the exact output of the finger segmentation: FNV-1a checksums of the result, both
// placements and output images, and every working image the observer sees, on the real
// slap images and on synthetic two-finger images.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/Fnv.h"
#include "common/TestData.h"
#include "segment/SegmentFingers.h"
#include "segment/SyntheticFingers.h"

namespace tavrin {
namespace {

using test::Fnv;

// The hash depends on order: for each observer call the stage name goes in before its pixels, so a
// renamed, skipped or reordered stage changes the sum even if both outputs stay the same. Both
// targets are side x side buffers with their placements zeroed at the start.
std::uint64_t SegmentSum(ConstByteMap source, int side) {
    Fnv f;
    const SegmentObserver observer = [&f](std::string_view stage, ConstByteMap image) {
        for (char c : stage) f.Byte(static_cast<std::uint8_t>(c));
        f.Map(image);
    };
    std::vector<std::uint8_t> out1(static_cast<std::size_t>(side) * side), out2(out1.size());
    FingerTarget a{out1.data(), out1.size(), side, side, {}}, b{out2.data(), out2.size(), side, side, {}};
    // The return value is hashed as well, so a refusal is pinned just like a success. The observer
    // holds a reference to f, which must outlive this call.
    f.Word(SegmentFingers(source, a, b, &observer));
    for (const FingerTarget *t : {&a, &b}) {
        for (std::int32_t v : t->placement) f.Word(v);
        f.Map(ConstByteMap(t->pixels, t->width, t->height));
    }
    return f.hash;
}

struct Case {
    const char *name;
    std::uint64_t expected;
};

// On a mismatch the actual sum is printed in the syntax of the Case tables, ready to replace an
// entry. The flag all is only ever cleared here, so one bad case is still visible after later good
// ones.
void Check(const Case &c, std::uint64_t got, bool &all) {
    EXPECT_EQ(got, c.expected) << c.name;
    if (got != c.expected) {
        all = false;
        std::printf("    {\"%s\", 0x%016" PRIX64 "ull},\n", c.name, got);
    }
}

const Case kSynthetic[] = {
    {"two fingers 1000x800", 0xBCDAD281836FC75Cull},
    {"two fingers 900x700 close", 0x1AD66BB70B58A125ull},
    {"one finger 640x600", 0xDC369D011763BD1Aull},
};

TEST(SegmentRegression, SyntheticSegmentationsArePinned) {
    bool all = true;
    const test::SyntheticImage images[] = {
        test::DrawFingers(1000, 800, {{300, 400, 120, 190, 10.0}, {680, 410, 115, 185, -12.0}}),
        test::DrawFingers(900, 700, {{330, 360, 110, 170, -5.0}, {560, 350, 105, 175, 8.0}}),
        test::DrawFingers(640, 600, {{320, 300, 120, 200, 3.0}}),
    };
    const int sides[] = {500, 400, 400};
    // The three arrays run in parallel: entry i of the table, the image and the side belong
    // together.
    for (int i = 0; i < 3; ++i) Check(kSynthetic[i], SegmentSum(images[i].view(), sides[i]), all);
    EXPECT_TRUE(all);
}

const Case kReal[] = {
    {"two_finger_slaps/thumbs_1.pgm", 0xD2F20B36ACD09DB2ull},
    {"two_finger_slaps/thumbs_2.pgm", 0xB282DB7ADEBF4555ull},
    // More than two finger-sized blobs: the slap answers "more than two fingers".
    {"two_finger_slaps/four_left_1.pgm", 0xB36AE79963A517C2ull},
};

TEST(SegmentRegression, RealSegmentationsArePinned) {
    TAVRIN_REQUIRE_DATA();
    bool all = true;
    for (const Case &c : kReal) {
        const io::GreyImage image = test::LoadImageOrFail(test::DataDir() + "/" + c.name);
        // This stops the test when loading gave no image, before an empty map is segmented and
        // hashed.
        ASSERT_GT(image.width, 0) << c.name;
        Check(c, SegmentSum(ConstByteMap(image.pixels.data(), image.width, image.height), 500), all);
    }
    EXPECT_TRUE(all);
}

}  // namespace
}  // namespace tavrin
