/*
 * Checks that a 3 x 3 vote turns a byte image into 0 and 200 in place, with a border of 200. Small
 * hand-made images fix the outcome, then random ones are compared with a plain nine-pixel sum in
 * both vector forms.
 */
#include "minutiae/MajorityVote.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "minutiae/SyntheticRidges.h"

namespace tavrin {
namespace {

TEST(MajorityVote, LoneValuesFlipAndFiveOfNineWin) {
    std::vector<std::uint8_t> image(7 * 7, 0);
    image[3 * 7 + 3] = 200;  // lone 200 among zeros
    MajorityVote(ByteMap(image.data(), 7, 7));
    EXPECT_EQ(image[3 * 7 + 3], 0);

    std::vector<std::uint8_t> five(5 * 5, 0);
    for (int i : {6, 7, 8, 11, 13}) five[i] = 200;  // five of the eight neighbours of (2, 2)
    MajorityVote(ByteMap(five.data(), 5, 5));
    EXPECT_EQ(five[12], 200);
}

// Both forms, at widths about the sixteen-pixel groups.
TEST(MajorityVote, EqualsTheDirectSumOnGreyValues) {
    // Interior widths are two less: 17, 18 and 19 give 15, 16 and 17 pixels, just below, at and
    // just above one group.
    const std::pair<int, int> sizes[] = {{3, 3}, {19, 11}, {4, 30}, {16, 5}, {17, 6}, {18, 7}, {33, 9}, {47, 4}, {50, 13}};
    for (const auto &[w, h] : sizes)
        for (VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
            // The vote overwrites its input, so the expected sums must come from this untouched
            // copy.
            const auto before = test::RandomBytes(w * h, 31 + w, 0, 220);
            auto image = before;
            MajorityVote(ByteMap(image.data(), w, h), form);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int expected = 200;
                    if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
                        int s = 0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) s += before[(y + dy) * w + x + dx];
                        // Five pixels of 200 sum to 1000 and pass; four reach only 800.
                        expected = s < 909 ? 0 : 200;
                    }
                    ASSERT_EQ(image[y * w + x], expected) << w << "x" << h << " at " << x << "," << y;
                }
        }
}

// Below three pixels either way there is no interior, so the border value fills everything.
TEST(MajorityVote, DegenerateSizes) {
    for (const auto &[w, h] : {std::pair{1, 1}, std::pair{2, 5}, std::pair{5, 2}}) {
        std::vector<std::uint8_t> image(w * h, 0);
        MajorityVote(ByteMap(image.data(), w, h));
        for (auto v : image) EXPECT_EQ(v, 200);
    }
}

}  // namespace
}  // namespace tavrin
