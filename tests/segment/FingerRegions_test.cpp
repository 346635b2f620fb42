// Separation of the finger mask into regions and the choice of fingers: distance transform,
// signed distance map, watershed, region statistics, orientation, grouping and selection.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <random>
#include <vector>

#include "segment/DistanceTransform.h"
#include "segment/GroupRegions.h"
#include "segment/RegionOrientation.h"
#include "segment/RegionStatistics.h"
#include "segment/SelectFingers.h"
#include "segment/SignedDistanceMap.h"
#include "segment/Watershed.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Labels = std::vector<std::int32_t>;

// Reference: horizontal distance to the nearest site of the row (or to the site w places
// before the row), low 8 bits; then the truncated Euclidean distance over those, low 8 bits.
Bytes BruteForceDistance(const Bytes &mask, int w, int h) {
    std::vector<int> row(mask.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int best = w + x;
            for (int s = 0; s < w; ++s)
                if (mask[static_cast<std::size_t>(y) * w + s] < 250) best = std::min(best, std::abs(x - s));
            row[static_cast<std::size_t>(y) * w + x] = best & 0xFF;
        }
    }
    Bytes out(mask.size());
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            int best = INT32_MAX;
            for (int v = 0; v < h; ++v) {
                const int g = row[static_cast<std::size_t>(v) * w + x];
                best = std::min(best, g * g + (y - v) * (y - v));
            }
            out[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(static_cast<int>(std::sqrt(double(best))) & 0xFF);
        }
    }
    return out;
}

TEST(DistanceTransform, MatchesTheBruteForceDistanceOnBinaryMasks) {
    std::mt19937 rng(3);
    struct Case {
        int w, h, sitePercent;
    };
    // Sparse and dense sites, no sites at all, and a wide image whose row distances wrap.
    for (const Case &c : {Case{37, 23, 3}, Case{16, 40, 30}, Case{20, 12, 0}, Case{200, 6, 0}, Case{300, 9, 1}}) {
        Bytes mask(static_cast<std::size_t>(c.w) * c.h);
        for (auto &p : mask) p = static_cast<int>(rng() % 100) < c.sitePercent ? 0 : 255;
        Bytes out(mask.size());
        DistanceTransform(ConstByteMap(mask.data(), c.w, c.h), ByteMap(out.data(), c.w, c.h));
        EXPECT_EQ(out, BruteForceDistance(mask, c.w, c.h)) << c.w << "x" << c.h;
    }
}

TEST(SignedDistanceMap, FingerCentresAreDarkAndFarBackgroundBright) {
    const int w = 60, h = 40;
    Bytes mask(static_cast<std::size_t>(w) * h, 0);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) mask[static_cast<std::size_t>(y) * w + x] = 255;
    Bytes p(mask.size());
    SignedDistanceMap(ConstByteMap(mask.data(), w, h), ByteMap(p.data(), w, h));
    const auto at = [&](int x, int y) { return p[static_cast<std::size_t>(y) * w + x]; };
    EXPECT_EQ(*std::min_element(p.begin(), p.end()), 0);
    EXPECT_EQ(at(19, 19), 0);  // a centre pixel of the square: deepest inside
    EXPECT_LT(at(19, 19), at(12, 19));
    EXPECT_LT(at(12, 19), at(35, 19));
    EXPECT_LT(at(35, 19), at(59, 19));
    EXPECT_GE(*std::max_element(p.begin(), p.end()), 254);
}

// Grey value: 10 x the distance to the nearest of the given pits.
Bytes Pits(int w, int h, std::initializer_list<std::pair<int, int>> pits) {
    Bytes image(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double best = 1e9;
            for (const auto &[px, py] : pits) best = std::min(best, std::hypot(x - px, y - py));
            image[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::min(250.0, 10.0 * best));
        }
    }
    return image;
}

TEST(Watershed, TwoPitsGiveTwoBasinsSplitByAWatershedLine) {
    const int w = 20, h = 10;
    const Bytes image = Pits(w, h, {{5, 5}, {14, 5}});
    Labels labels(image.size());
    const int basins = Watershed(ConstByteMap(image.data(), w, h), Int32Map(labels.data(), w, h));
    EXPECT_EQ(basins, 2);
    // Pixels of a level are visited from the highest index down, so the right pit is basin 1.
    EXPECT_EQ(labels[5 * w + 14], 1);
    EXPECT_EQ(labels[5 * w + 5], 2);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int v = labels[static_cast<std::size_t>(y) * w + x];
            if (x <= 7) {
                EXPECT_EQ(v, 2) << x << "," << y;
            }
            if (x >= 12) {
                EXPECT_EQ(v, 1) << x << "," << y;
            }
            EXPECT_GE(v, 0);
        }
    }
    // The line between them: every row has a watershed pixel in columns 8 .. 11.
    for (int y = 0; y < h; ++y) {
        bool line = false;
        for (int x = 8; x <= 11; ++x) line = line || labels[static_cast<std::size_t>(y) * w + x] == 0;
        EXPECT_TRUE(line) << y;
    }
}

TEST(Watershed, OneBowlOrAPlateauIsOneBasin) {
    for (const Bytes &image : {Pits(15, 12, {{7, 6}}), Bytes(15 * 12, 90)}) {
        Labels labels(image.size());
        EXPECT_EQ(Watershed(ConstByteMap(image.data(), 15, 12), Int32Map(labels.data(), 15, 12)), 1);
        for (int v : labels) ASSERT_EQ(v, 1);
    }
}

TEST(Watershed, BasinImageWritesTheLowByteAndWatershedAsWhite) {
    const Labels labels = {0, 1, 2, 255, 256, 257};
    Bytes out(labels.size());
    BasinImage(ConstInt32Map(labels.data(), 6, 1), ByteMap(out.data(), 6, 1));
    EXPECT_EQ(out, (Bytes{255, 1, 2, 255, 0, 1}));
}

TEST(RegionStatistics, RegionsBelowFivePercentAreCleared) {
    // 40 x 30: 5 % is 60 pixels.
    const int w = 40, h = 30;
    Labels labels(static_cast<std::size_t>(w) * h, 0);
    const auto fill = [&](int label, int x0, int y0, int cols, int count) {
        for (int i = 0; i < count; ++i) labels[static_cast<std::size_t>(y0 + i / cols) * w + x0 + i % cols] = label;
    };
    fill(1, 0, 0, 10, 59);
    fill(2, 20, 10, 10, 60);
    fill(3, 0, 20, 10, 5);
    fill(7, 30, 0, 5, 80);  // beyond the basin count: not counted
    const std::vector<RegionRecord> table = RegionStatistics(ConstInt32Map(labels.data(), w, h), 3);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[1].Label, 0);
    EXPECT_EQ(table[1].PixelCount, 0);
    EXPECT_EQ(table[3].Label, 0);
    EXPECT_EQ(table[2].Label, 2);
    EXPECT_EQ(table[2].PixelCount, 60);
    EXPECT_FLOAT_EQ(table[2].MeanRow, 12.5f);  // rows 10 .. 15
    EXPECT_FLOAT_EQ(table[2].MeanCol, 24.5f);  // columns 20 .. 29
}

TEST(RegionStatistics, EveryBasinHasATableEntryEvenBeyondLabel20) {
    const int w = 40, h = 30;
    Labels labels(static_cast<std::size_t>(w) * h, 0);
    for (int i = 0; i < 80; ++i) labels[static_cast<std::size_t>(5 + i / 10) * w + 10 + i % 10] = 23;
    const std::vector<RegionRecord> table = RegionStatistics(ConstInt32Map(labels.data(), w, h), 25);
    ASSERT_EQ(table.size(), 26u);
    EXPECT_EQ(table[23].Label, 23);
    EXPECT_EQ(table[23].PixelCount, 80);
}

// Label image holding one filled ellipse (label 1) turned so that its top leans right by
// `degrees`, and its table entry with the centre filled in.
struct EllipseRegion {
    int w = 120, h = 120;
    Labels labels;
    std::vector<RegionRecord> table;
};

EllipseRegion Ellipse(double halfWidth, double halfHeight, double degrees) {
    EllipseRegion e;
    e.labels.assign(static_cast<std::size_t>(e.w) * e.h, 0);
    const double a = degrees * 3.14159265358979 / 180.0;
    for (int y = 0; y < e.h; ++y) {
        for (int x = 0; x < e.w; ++x) {
            const double dx = x - 60.0, dy = y - 60.0;
            const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
            if ((u / halfWidth) * (u / halfWidth) + (v / halfHeight) * (v / halfHeight) <= 1.0)
                e.labels[static_cast<std::size_t>(y) * e.w + x] = 1;
        }
    }
    e.table = RegionStatistics(ConstInt32Map(e.labels.data(), e.w, e.h), 1);
    return e;
}

TEST(RegionOrientation, EllipseAxisGivesItsTilt) {
    for (double degrees : {-35.0, -12.0, 0.0, 8.0, 20.0, 45.0}) {
        EllipseRegion e = Ellipse(14, 40, degrees);
        ASSERT_EQ(e.table[1].Label, 1);
        RegionOrientations(ConstInt32Map(e.labels.data(), e.w, e.h), e.table);
        EXPECT_NEAR(e.table[1].Angle, degrees * 3.14159265358979 / 180.0, 0.02) << degrees;
    }
}

TEST(RegionOrientation, SteepAxisOfACompactRegionIsFolded) {
    // Long and lying (wide bounding box): kept at 80 degrees. Nearly round (bounding box not
    // 1.35 times wider than tall): folded by a quarter turn to -10 degrees.
    const double rad = 3.14159265358979 / 180.0;
    struct Case {
        double halfWidth, halfHeight, expectedDegrees;
    };
    for (const Case &c : {Case{10, 40, 80.0}, Case{30, 36, -10.0}}) {
        EllipseRegion e = Ellipse(c.halfWidth, c.halfHeight, 80.0);
        RegionOrientations(ConstInt32Map(e.labels.data(), e.w, e.h), e.table);
        EXPECT_NEAR(e.table[1].Angle, c.expectedDegrees * rad, 0.03) << c.halfWidth;
    }
}

TEST(RegionOrientation, ARegionOfOneRowIsLevel) {
    RegionMoments m;
    m.sxx = 120.0f;
    m.columnExtent = 37;
    m.rowExtent = 0;
    EXPECT_EQ(OrientationFromMoments(m), 0.0f);
}

RegionRecord Region(int label, float row, float col, float angle = 0.0f, int pixels = 500) {
    RegionRecord r;
    r.Label = label;
    r.MeanRow = row;
    r.MeanCol = col;
    r.Angle = angle;
    r.PixelCount = pixels;
    return r;
}

TEST(GroupRegions, BasinsAlongOneAxisShareAGroupHeadedByTheTopmost) {
    // Entries 1 and 3 stacked on an upright axis, entry 2 beside them; a chain 4 -> 5 -> 6
    // where 5 lies on 4's axis (0.3 rad) and 6 on its own axis (1.1 rad) seen from 5, but the
    // line from 4 to 6 is on neither axis: 6 joins through 5.
    std::vector<RegionRecord> table(7);
    table[1] = Region(1, 60, 20);
    table[2] = Region(2, 40, 60);
    table[3] = Region(3, 30, 21);
    const float tilt = 0.3f;
    table[4] = Region(4, 100, 100, tilt);
    table[5] = Region(5, 100 - 20 * std::cos(tilt), 100 + 20 * std::sin(tilt), tilt);
    table[6] = Region(6, table[5].MeanRow - 20 * std::cos(1.1f), table[5].MeanCol + 20 * std::sin(1.1f), 1.1f);
    const int groups = GroupRegions(table);
    EXPECT_EQ(groups, 3);
    EXPECT_EQ(table[1].Group, 1);
    EXPECT_EQ(table[3].Group, 1 + kGroupHead);  // topmost of group 1
    EXPECT_EQ(table[2].Group, 2 + kGroupHead);
    EXPECT_EQ(table[4].Group % kGroupHead, table[5].Group % kGroupHead);
    EXPECT_EQ(table[5].Group % kGroupHead, table[6].Group % kGroupHead);
    EXPECT_EQ(table[6].Group, 3 + kGroupHead);
}

TEST(SelectFingers, HeadsComeLeftToRightAsCopiesWithoutGroup) {
    std::vector<RegionRecord> table(5);
    table[1] = Region(1, 10, 60);
    table[1].Group = 1 + kGroupHead;
    table[2] = Region(2, 10, 20);
    table[2].Group = 2 + kGroupHead;
    table[3] = Region(3, 10, 5);  // not a head
    table[3].Group = 2;
    table[4] = Region(4, 10, 40);
    table[4].Group = 3 + kGroupHead;
    const std::vector<RegionRecord> fingers = HeadsLeftToRight(table);
    ASSERT_EQ(fingers.size(), 3u);
    EXPECT_EQ(fingers[0].Label, 2);
    EXPECT_EQ(fingers[1].Label, 4);
    EXPECT_EQ(fingers[2].Label, 1);
    EXPECT_EQ(fingers[0].Group, 0);
    EXPECT_FLOAT_EQ(fingers[0].MeanCol, 20.0f);
    EXPECT_FLOAT_EQ(table[2].MeanCol, 5020.0f);
}

TEST(SelectFingers, AMuchLargerFingerLendsItsAngleOnlyWhenTheAnglesDisagree) {
    struct Case {
        float angle1, angle2;
        int pixels1, pixels2;
        float expected1, expected2;
    };
    const Case cases[] = {
        {0.0f, 0.6f, 250, 100, 0.0f, 0.0f},   // 2.5 times larger, 0.6 apart: second takes the first's
        {0.6f, 0.0f, 100, 250, 0.0f, 0.0f},   // the other way round
        {0.0f, 0.6f, 200, 100, 0.0f, 0.6f},   // exactly twice: kept
        {0.0f, 0.45f, 250, 100, 0.0f, 0.45f}, // angles close: kept
    };
    for (const Case &c : cases) {
        std::vector<RegionRecord> fingers = {Region(1, 0, 0, c.angle1, c.pixels1), Region(2, 0, 50, c.angle2, c.pixels2)};
        HarmoniseFingerAngles(fingers);
        EXPECT_EQ(fingers[0].Angle, c.expected1);
        EXPECT_EQ(fingers[1].Angle, c.expected2);
    }
}

// Closed mask and basins for a set of blobs, each blob one basin (labels 1, 2, ... in the
// order given).
struct BlobScene {
    int w = 100, h = 60;
    Bytes mask;
    Labels basins;
};

BlobScene Blobs(std::initializer_list<std::array<int, 4>> rects) {  // x0, y0, x1, y1 inclusive
    BlobScene s;
    s.mask.assign(static_cast<std::size_t>(s.w) * s.h, 0);
    s.basins.assign(s.mask.size(), 0);
    int label = 0;
    for (const auto &r : rects) {
        ++label;
        for (int y = r[1]; y <= r[3]; ++y)
            for (int x = r[0]; x <= r[2]; ++x) {
                s.mask[static_cast<std::size_t>(y) * s.w + x] = 255;
                s.basins[static_cast<std::size_t>(y) * s.w + x] = label;
            }
    }
    return s;
}

TEST(SelectFingers, BlobCountsAndTheFingerMap) {
    struct Case {
        const char *name;
        BlobScene scene;
        std::vector<int> expectedLabels;  // left to right
    };
    const Case cases[] = {
        {"one blob", Blobs({{40, 10, 55, 45}}), {1}},
        {"two upright blobs, right one labelled first", Blobs({{60, 10, 75, 45}, {15, 12, 30, 47}}), {2, 1}},
        {"three blobs", Blobs({{5, 10, 20, 45}, {40, 10, 55, 45}, {75, 10, 90, 45}}), {1, 2, 3}},
        {"a blob below 5 % is no finger", Blobs({{40, 10, 55, 45}, {80, 10, 84, 19}}), {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BlobScene &s = c.scene;
        Bytes fingerMap(s.mask.size(), 7);
        const std::vector<RegionRecord> fingers =
            SelectFingers(ConstByteMap(s.mask.data(), s.w, s.h), ConstInt32Map(s.basins.data(), s.w, s.h),
                          static_cast<int>(c.expectedLabels.size()) + 1, ByteMap(fingerMap.data(), s.w, s.h));
        ASSERT_EQ(fingers.size(), c.expectedLabels.size());
        for (std::size_t k = 0; k < fingers.size(); ++k) {
            EXPECT_EQ(fingers[k].Label, c.expectedLabels[k]);
            EXPECT_NEAR(fingers[k].Angle, 0.0f, 1e-6);
        }
        for (std::size_t i = 0; i < s.mask.size(); ++i) {
            int expected = 255;
            for (std::size_t k = 0; k < fingers.size(); ++k)
                if (s.basins[i] == fingers[k].Label) expected = static_cast<int>(k) + 1;
            ASSERT_EQ(fingerMap[i], expected) << i;
        }
    }
}

}  // namespace
}  // namespace tavrin
