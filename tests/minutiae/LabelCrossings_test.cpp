// The labelling against a direct column-by-column labelling on random fields and regions:
// thin skeleton-like fields (where the order of the visits makes no difference and the codes
// come from bit planes) and dense or odd-valued ones (where it does).
#include "minutiae/LabelCrossings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "MinutiaeTestUtil.h"

namespace tavrin {
namespace {

using test::Canvas;

// Column by column, each pixel from the low bits of its ring as they stand.
void LabelDirectly(Canvas &c, SkeletonRegion r) {
    const int x0 = std::max(r.x0, 2), x1 = std::min(r.x1, c.width - 1);
    const int y0 = std::max(r.y0, 8), y1 = std::min(r.y1, c.height - 1);
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            if (c.at(x, y) == 0) continue;
            int s = 0;
            for (int k = 0; k < 8; ++k)
                s += (c.at(x + kRingDx[k], y + kRingDy[k]) & 1) != (c.at(x + kRingDx[(k + 1) & 7], y + kRingDy[(k + 1) & 7]) & 1);
            c.at(x, y) = CrossingCode(s);
        }
}

// Diagonal and straight strokes of 1 (a skeleton), with codes and other values sprinkled in.
Canvas Field(int w, int h, std::mt19937 &rng, int variant) {
    Canvas c(w, h);
    std::uniform_int_distribution<int> column(0, w - 1), row(0, h - 1), length(2, 30), step(-1, 1), any(0, 255);
    for (int k = 0; k < w * h / 60 + 1; ++k) {
        int x = column(rng), y = row(rng);
        const int dx = step(rng), dy = step(rng);
        for (int i = length(rng); i > 0 && c.width > x && x >= 0 && c.height > y && y >= 0; --i, x += dx, y += dy) c.at(x, y) = 1;
    }
    const std::uint8_t codes[] = {kSkelEnding, kSkelBifurcation, kSkelCrossing};
    std::bernoulli_distribution sprinkle(0.02);
    for (std::uint8_t &p : c.pixels) {
        if (variant == 1 && p == 1 && sprinkle(rng)) p = codes[rng() % 3];
        if (variant == 2 && sprinkle(rng)) p = static_cast<std::uint8_t>(any(rng));  // even values too
        if (variant == 3 && (rng() % 3) == 0) p = 1;                                  // dense: full rings
    }
    return c;
}

TEST(LabelCrossings, AgreesWithTheColumnOrderOnRandomFields) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{20, 20}, {40, 33}, {63, 30}, {66, 41}, {130, 70}, {300, 64}};
    std::mt19937 rng(17);
    int labelled = 0;
    for (const Size s : sizes)
        for (int variant = 0; variant < 4; ++variant)
            for (int round = 0; round < 6; ++round) {
                const Canvas field = Field(s.w, s.h, rng, variant);
                std::uniform_int_distribution<int> column(-5, s.w + 5), row(-5, s.h + 5);
                SkeletonRegion r{column(rng), row(rng), column(rng), row(rng)};
                if (round == 0) r = {0, 0, s.w, s.h};
                if (r.x0 > r.x1) std::swap(r.x0, r.x1);
                if (r.y0 > r.y1) std::swap(r.y0, r.y1);
                Canvas got = field, want = field;
                LabelCrossings(got.map(), r);
                LabelDirectly(want, r);
                ASSERT_EQ(got.pixels, want.pixels) << s.w << "x" << s.h << " variant " << variant << " region " << r.x0 << ","
                                                   << r.y0 << " - " << r.x1 << "," << r.y1;
                labelled += got.pixels != field.pixels;
            }
    EXPECT_GT(labelled, 100);
}

}  // namespace
}  // namespace tavrin
