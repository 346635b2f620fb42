/*
 * Draws small skeletons by hand, encodes them and decodes the resulting bytes to see which
 * minutiae were kept, where, and with what direction. A Scene holds the skeleton, the block and
 * reliability maps and the output buffer; strokes and bytes stay in it, so each case starts a new
 * one. Strokes are placed in padded coordinates, while the template holds input coordinates about
 * the image centre. The encoder gets a writable skeleton but must hand it back unchanged. The
 * direction and pair rules are also tested by direct calls.
 */
#include "template/EncodeTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "MinutiaeTestUtil.h"
#include "template/EncodeDirection.h"
#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

using test::Canvas;

// A 300 x 300 input: padded 312 x 312 (padLeft = padTop = 6), 39 x 39 blocks, all with a
// ridge direction, a reliable orientation everywhere, the reference point at the centre.
struct Scene {
    // The canvases below repeat the sizes of this geometry by hand: 312 / 8 = 39 blocks and 312 /
    // 2 = 156 half resolution cells. Another input size means changing them all.
    ExtractionGeometry g = MakeExtractionGeometry(300, 300);
    Canvas skeleton{312, 312};
    Canvas blocks{39, 39, 0};
    Canvas reliability{156, 156, 0};
    // Filled with 0xEE and longer than templateSize, so that a write past the template, or a byte
    // left uncleared inside it, shows.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(600, 0xEE);
    int maxMinutiae = 80, templateSize = 400;
    int refX = 150, refY = 150;

    int Encode() {
        EncoderInput in;
        in.geometry = g;
        in.maxMinutiae = maxMinutiae;
        in.templateSize = templateSize;
        in.blockDirection = blocks.cmap();
        in.reliabilityMap = reliability.cmap();
        in.refX = refX;
        in.refY = refY;
        return EncodeTemplate(in, skeleton.map(), buffer.data());
    }
    // Valid only after Encode, as count and capacity are read from the header. The capacity is
    // needed because it decides where an entry lies.
    std::vector<Minutia> Minutiae() const {
        std::vector<Minutia> out;
        for (int i = 0; i < buffer[kOffCount]; ++i) out.push_back(DecodeMinutia(&buffer[MinutiaOffset(i, buffer[kOffCapacity])]));
        return out;
    }
    // A ridge ending at padded (x, y) whose ridge runs `length` pixels in steps (dx, dy).
    void Ending(int x, int y, int dx, int dy, int length = 20) {
        // The ridge starts one step off the ending, so `length` does not count the ending pixel.
        // The far tip stays a plain ridge pixel and gives no second minutia.
        skeleton.Line(x + dx, y + dy, dx, dy, length);
        skeleton.at(x, y) = kSkelEnding;
    }
    // Removes the padding, then moves the origin to the middle of the input, so padded 100 becomes
    // -56. The 150 is half the input width and not refX: moving the reference point leaves the
    // coordinates as they are.
    static int X(int column) { return column - 6 - 150; }
    static int Y(int row) { return row - 6 - 150; }
};

TEST(EncodeTemplate, EndingNeedsMoreThanNineStepsOfRidgeUnlessItMeetsAFeature) {
    struct Case {
        const char *name;
        int steps;
        bool bifurcationAtEnd;
        bool kept;
        int direction;
    };
    // The minimum applies to a trace that runs out. Reaching a bifurcation keeps the ending even
    // after 2 steps; there the bifurcation stands at (102, 100), in place of the last ridge pixel.
    for (const Case &k : {Case{"dead end after 9 steps", 9, false, false, 0}, Case{"after 10", 10, false, true, 0},
                          Case{"bifurcation after 2", 2, true, true, 0}}) {
        SCOPED_TRACE(k.name);
        Scene s;
        s.Ending(100, 100, 1, 0, k.steps);
        // The bifurcation pixel ends the trace; with one neighbour it is no minutia itself.
        if (k.bifurcationAtEnd) s.skeleton.at(100 + k.steps, 100) = kSkelBifurcation;
        const std::vector<std::uint8_t> before = s.skeleton.pixels;
        const int n = s.Encode();
        EXPECT_EQ(s.skeleton.pixels, before);
        ASSERT_EQ(n, k.kept ? 1 : 0);
        if (!k.kept) continue;
        const Minutia m = s.Minutiae()[0];
        EXPECT_EQ(m.type, kRidgeEnding);
        EXPECT_EQ(m.direction, k.direction);
        EXPECT_EQ(m.x, Scene::X(100));
        EXPECT_EQ(m.y, Scene::Y(100));
    }
}

TEST(EncodeTemplate, EndingDirectionPointsAlongItsRidge) {
    struct Case {
        int dx, dy, direction;
    };
    // A full turn is 128 units, with 0 to the right and rising clockwise as rows run downwards:
    // straight down is 32, the diagonal down right 16.
    for (const Case &k : {Case{1, 0, 0}, Case{0, 1, 32}, Case{-1, 0, 64}, Case{0, -1, 96}, Case{1, 1, 16},
                          Case{-1, -1, 80}}) {
        Scene s;
        s.Ending(150, 150, k.dx, k.dy);
        ASSERT_EQ(s.Encode(), 1);
        EXPECT_EQ(s.Minutiae()[0].direction, k.direction) << k.dx << "," << k.dy;
    }
}

TEST(EncodeTemplate, BifurcationNeedsThreeBranchesAndTakesTheMeanOfTheClosestPair) {
    {
        // A Y opening to the right: branches to the upper right, the lower right and the left.
        Scene s;
        s.skeleton.at(150, 150) = kSkelBifurcation;
        s.skeleton.Line(151, 149, 1, -1, 20);
        s.skeleton.Line(151, 151, 1, 1, 20);
        s.skeleton.Line(149, 150, -1, 0, 20);
        const std::vector<std::uint8_t> before = s.skeleton.pixels;
        ASSERT_EQ(s.Encode(), 1);
        EXPECT_EQ(s.skeleton.pixels, before);
        const Minutia m = s.Minutiae()[0];
        EXPECT_EQ(m.type, kBifurcation);
        EXPECT_EQ(m.direction, 0);  // between 112 (up right) and 16 (down right), across 0
    }
    {
        Scene s;
        // Marked as a bifurcation, but with two branches it gives no minutia.
        s.skeleton.at(150, 150) = kSkelBifurcation;
        s.skeleton.Line(151, 150, 1, 0, 20);
        s.skeleton.Line(149, 150, -1, 0, 20);
        const std::vector<std::uint8_t> before = s.skeleton.pixels;
        EXPECT_EQ(s.Encode(), 0);
        EXPECT_EQ(s.skeleton.pixels, before);
    }
}

TEST(EncodeTemplate, BifurcationDirectionRules) {
    struct Case {
        int a1, a2, a3, direction;
    };
    // Distances are taken round the circle: 120 and 10 are 18 apart, and their mean is (120 + 138)
    // / 2 = 129, so 1. For 0, 40, 80 two pairs are 40 apart and the later one wins, giving 60 and
    // not 20.
    for (const Case &k : {Case{112, 16, 64, 0}, Case{10, 20, 80, 15}, Case{120, 10, 64, 1}, Case{10, 120, 64, 1},
                          Case{70, 5, 40, 55}, Case{0, 40, 80, 60}, Case{0, 64, 100, 114}}) {
        EXPECT_EQ(BifurcationDirection(k.a1, k.a2, k.a3), k.direction) << k.a1 << "," << k.a2 << "," << k.a3;
    }
}

TEST(EncodeTemplate, DirectionlessBlocksAndUnreliableOrientationReject) {
    struct Case {
        const char *name;
        int blockX, blockY;  // block set to "no direction"
        int reliability;
        bool kept;
    };
    // The ending at (100, 100) lies in block (12, 12); its 15 x 15 window spans columns and rows
    // 93..107, blocks 11..13.
    for (const Case &k : {Case{"clean", -1, -1, 220, true}, Case{"no direction 7 pixels off", 11, 12, 0, false},
                          Case{"no direction beyond the window", 14, 12, 0, true}, Case{"unreliable", -1, -1, 221, false}}) {
        SCOPED_TRACE(k.name);
        Scene s;
        s.Ending(100, 100, 0, 1);
        // The value 8 stands for no direction. Block (11, 12) covers columns 88 to 95 and so
        // reaches into the window at 93, while block 14 starts at column 112.
        if (k.blockX >= 0) s.blocks.at(k.blockX, k.blockY) = 8;
        // Half resolution cell (50, 50) holds the ending pixel (100, 100); 220 is the highest
        // value accepted.
        s.reliability.at(50, 50) = static_cast<std::uint8_t>(k.reliability);
        EXPECT_EQ(s.Encode(), k.kept ? 1 : 0);
    }
}

TEST(EncodeTemplate, ClusterFilterRemovesCandidatesWithMoreThanTwoNeighbours) {
    // With rows 3 apart the outermost of four endings are exactly 9 apart, so each has three
    // neighbours. All four must go, so neighbours are counted before any candidate is removed;
    // otherwise the later ones would survive.
    for (int count : {3, 4}) {
        Scene s;
        for (int i = 0; i < count; ++i) s.Ending(100, 100 + 3 * i, 1, 0);  // all within 9 pixels
        EXPECT_EQ(s.Encode(), count == 3 ? 3 : 0) << count;
    }
}

TEST(EncodeTemplate, OpposedPairFilter) {
    struct Case {
        const char *name;
        int gap;
        int kept;
    };
    // Two endings on one row facing each other (directions 64 and 0): a broken ridge.
    for (const Case &k : {Case{"5 apart", 5, 0}, Case{"6 apart", 6, 2}}) {
        SCOPED_TRACE(k.name);
        Scene s;
        s.Ending(100, 100, -1, 0);
        s.Ending(100 + k.gap, 100, 1, 0);
        EXPECT_EQ(s.Encode(), k.kept);
    }
    struct Pair {
        Minutia a, b;
        bool opposed;
    };
    // Differences are folded into half a turn: 3 and 78 differ by 75, which is 53 the short way,
    // too little to be opposed. Two bifurcations may be 10 pixels apart, but one ending in the
    // pair lowers the limit to 5, which (3, 4) just meets.
    const Pair pairs[] = {
        {{0, 0, 3, kBifurcation}, {10, 0, 70, kBifurcation}, true},    // delta 61
        {{0, 0, 3, kBifurcation}, {10, 0, 78, kBifurcation}, false},   // delta 53
        {{0, 0, 3, kBifurcation}, {11, 0, 67, kBifurcation}, false},   // too far
        {{0, 0, 0, kRidgeEnding}, {6, 0, 64, kBifurcation}, false},    // an ending needs 5
        {{0, 0, 0, kRidgeEnding}, {3, 4, 64, kRidgeEnding}, true},
        {{0, 0, 120, kBifurcation}, {0, 8, 50, kBifurcation}, true},   // delta 70, across 0
    };
    for (const Pair &p : pairs) EXPECT_EQ(IsOpposedPair(p.a, p.b), p.opposed) << p.a.direction << " " << p.b.direction;
}

// Endings on a grid with ridges to the right, 20 columns and 8 rows apart: no clusters.
std::vector<SkeletonPoint> Grid(Scene &s, int count) {
    std::vector<SkeletonPoint> points;
    // A row holds 13 endings, at 20 to 260, so 95 fill seven rows and four places of the eighth.
    // Ridges of 15 pass the ten step minimum and leave 4 free pixels before the next ending.
    for (int y = 20; y <= 290 && static_cast<int>(points.size()) < count; y += 8)
        for (int x = 20; x <= 270 && static_cast<int>(points.size()) < count; x += 20) {
            s.Ending(x, y, 1, 0, 15);
            points.push_back({x, y});
        }
    return points;
}

TEST(EncodeTemplate, KeepsTheMinutiaeNearestTheReferencePointByXDescending) {
    Scene s;
    s.refX = 60;
    s.refY = 100;
    const std::vector<SkeletonPoint> points = Grid(s, 95);
    ASSERT_EQ(points.size(), 95u);
    ASSERT_EQ(s.Encode(), 80);
    EXPECT_EQ(s.buffer[kOffCount], 80);
    EXPECT_EQ(s.buffer[kOffCapacity], 80);
    EXPECT_EQ(ReadI16LE(&s.buffer[kOffReferenceX]), 60);
    EXPECT_EQ(ReadI16LE(&s.buffer[kOffReferenceY]), 100);
    EXPECT_EQ(ReadU16LE(&s.buffer[kOffHalfWidth]), 150);
    EXPECT_EQ(ReadU16LE(&s.buffer[kOffHalfHeight]), 150);
    for (int i : {0, 1, 2, 3, 8, 9, 10, 11, 12, 18, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
        EXPECT_EQ(s.buffer[i], 0) << i;
    for (int i = 400; i < 600; ++i) ASSERT_EQ(s.buffer[i], 0xEE);  // nothing past the template size
    // The 80 entries end at byte 352; the rest of the template must be cleared, not left at 0xEE.
    for (int i = 32 + 4 * 80; i < 400; ++i) ASSERT_EQ(s.buffer[i], 0);

    // The 80 grid points nearest (60, 100) in input pixels; the 81st is strictly farther.
    std::vector<std::pair<int, SkeletonPoint>> byKey;
    for (SkeletonPoint p : points) {
        const int dx = p.x - 6 - 60, dy = p.y - 6 - 100;
        byKey.push_back({dx * dx + dy * dy, p});
    }
    std::stable_sort(byKey.begin(), byKey.end(), [](auto &a, auto &b) { return a.first < b.first; });
    // Without a strict gap here the choice of the 80th point would be open and the expected set
    // ambiguous.
    ASSERT_LT(byKey[79].first, byKey[80].first);
    // Compared as sets, because the template orders by x and not by distance.
    std::set<std::pair<int, int>> expected, got;
    for (int i = 0; i < 80; ++i) expected.insert({Scene::X(byKey[i].second.x), Scene::Y(byKey[i].second.y)});
    const std::vector<Minutia> m = s.Minutiae();
    for (const Minutia &x : m) got.insert({x.x, x.y});
    EXPECT_EQ(got, expected);
    for (std::size_t i = 1; i < m.size(); ++i) EXPECT_GE(m[i - 1].x, m[i].x);
}

TEST(EncodeTemplate, CapacityLayouts) {
    struct Case {
        int maxMinutiae, templateSize, stored;
    };
    for (const Case &k : {Case{128, 600, 95}, Case{62, 256, 62}}) {
        SCOPED_TRACE(k.maxMinutiae);
        Scene s;
        s.maxMinutiae = k.maxMinutiae;
        s.templateSize = k.templateSize;
        Grid(s, 95);
        ASSERT_EQ(s.Encode(), k.stored);
        EXPECT_EQ(s.buffer[kOffCount], k.stored);
        EXPECT_EQ(s.buffer[kOffCapacity], k.maxMinutiae);
        for (int i = k.templateSize; i < 600; ++i) ASSERT_EQ(s.buffer[i], 0xEE);
        const std::vector<Minutia> m = s.Minutiae();
        ASSERT_EQ(static_cast<int>(m.size()), k.stored);
        for (std::size_t i = 1; i < m.size(); ++i) EXPECT_GE(m[i - 1].x, m[i].x);
        for (const Minutia &x : m) {
            EXPECT_EQ(x.type, kRidgeEnding);
            EXPECT_EQ(x.direction, 0);
        }
        // Sixty-two entries of 4 bytes after a 32 byte header would need 280 bytes, more than the
        // 256 given, so some entries lie over header bytes.
        if (k.maxMinutiae == 62) {
            // Minutia 59 fills bytes 20..23, where a full header keeps its flags.
            std::uint8_t expected[4];
            EncodeMinutia(m[59], expected);
            EXPECT_TRUE(std::equal(expected, expected + 4, &s.buffer[20]));
            EncodeMinutia(m[56], expected);
            EXPECT_TRUE(std::equal(expected, expected + 4, &s.buffer[0]));
        }
    }
}

TEST(EncodeTemplate, NotConfiguredGivesNoTemplate) {
    // Left unconfigured on purpose: the result must be the special value, not a count of 0.
    ExtractorState state;
    Canvas skeleton(312, 312), reliability(156, 156);
    EXPECT_EQ(EncodeTemplate(state, skeleton.map(), reliability.cmap(), 0, 0), kNoTemplate);
}

}  // namespace
}  // namespace tavrin
