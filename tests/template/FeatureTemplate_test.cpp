/*
 * Pins the number conventions and byte positions of feature templates. The geometry tests fix
 * distances and angles at 128 steps to a circle, then hold the tables and pair functions against
 * floating-point trigonometry. The byte tests turn minutiae into four bytes and back, and locate
 * them by index and capacity code. The last test gives whole buffers to CheckTemplate, where
 * nullptr means accepted.
 */
#include "template/FeatureTemplate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tavrin {
namespace {

TEST(PairGeometry, DistanceAndAngleOfKnownVectors) {
    struct Case {
        int dx, dy, distance, angle;
    };
    // Angle fractions are dropped: (3,4) lies at 18.89 steps, so 18. The zero vector has no
    // direction and is pinned at 16. Vectors too long for the 150-wide tables are halved: 300 ->
    // 150 -> 75, and 75 times 3 gives 225, not 300.
    const Case cases[] = {
        {0, 0, 0, 16},     {5, 0, 5, 0},      {0, 5, 5, 32},    {-5, 0, 5, 64},   {0, -5, 5, 96},
        {149, 0, 149, 0},  {200, 0, 200, 0},  {300, 0, 225, 0}, {3, 4, 5, 18},    {-3, -4, 5, 82},
        {10, 10, 14, 16},  {-10, 10, 14, 48}, {10, -10, 14, 112}, {-10, -10, 14, 80},
        {1, -1000, 500, 96},  // 1000 -> 500 -> 250 -> 125: three halvings, multiplier 4
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PairDistance(c.dx, c.dy), c.distance) << c.dx << "," << c.dy;
        EXPECT_EQ(PairAngle(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
    }
}

TEST(PairGeometry, TablesAgreeWithTheGeometryTheyStandFor) {
    const std::uint8_t *dist = DistanceTable();
    const std::uint8_t *angle = AngleTable();
    EXPECT_EQ(dist[149 * 150 + 149], 211);
    EXPECT_EQ(angle[0], 16);
    for (int a = 0; a < 150; ++a) {
        for (int b = 0; b < 150; ++b) {
            const double r = std::sqrt(double(a * a + b * b));
            EXPECT_LE(std::fabs(dist[a * 150 + b] - r), 0.5) << a << "," << b;
            // atan2(0, 0) gives 0 but the table holds 16 there, so the origin is checked
            // separately above.
            if (a == 0 && b == 0) continue;
            const double steps = std::atan2(double(b), double(a)) * 128.0 / (2.0 * std::numbers::pi);
            const int t = angle[a * 150 + b];
            // Angles round down, unlike distances, which round to nearest; 1e-9 absorbs
            // floating-point error where steps is whole, as on the diagonal at 16.
            EXPECT_TRUE(t <= steps + 1e-9 && steps < t + 1) << a << "," << b;
        }
    }
}

TEST(PairGeometry, AngleIsTheDirectionOfTheVectorAllRoundTheCircle) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(-400, 400);
    for (int i = 0; i < 2000; ++i) {
        const int dx = d(rng), dy = d(rng);
        if (dx == 0 && dy == 0) continue;
        double steps = std::atan2(double(dy), double(dx)) * 128.0 / (2.0 * std::numbers::pi);
        if (steps < 0) steps += 128.0;
        double diff = std::fabs(PairAngle(dx, dy) - steps);
        // Directions wrap at 128, so 127.5 against 0 is a gap of 0.5.
        if (diff > 64) diff = 128 - diff;
        EXPECT_LE(diff, 1.5) << dx << "," << dy;  // a step, plus the halving of long vectors
    }
}

TEST(MinutiaBytes, RoundTripIncludingLargeAndNegativeCoordinates) {
    const Minutia cases[] = {{0, 0, 0, 1}, {-1, 1, 127, 0}, {255, -255, 64, 1}, {256, 300, 5, 0},
                             {-511, -256, 100, 1}, {-300, 511, 33, 0}};
    for (const Minutia &m : cases) {
        std::uint8_t b[4];
        EncodeMinutia(m, b);
        const Minutia back = DecodeMinutia(b);
        EXPECT_EQ(back.x, m.x);
        EXPECT_EQ(back.y, m.y);
        EXPECT_EQ(back.direction, m.direction);
        EXPECT_EQ(back.type, m.type);
        EXPECT_EQ(b[3] & 0x0F, 0);
    }
    std::uint8_t b[4];
    EncodeMinutia({-300, 20, 10, 1}, b);
    // Direction sits above the type bit: 10 * 2 + 1 = 21. Coordinates are magnitudes: 300 leaves
    // 44 in its byte, 0x20 carries the missing 256 and 0x80 the minus sign of x.
    EXPECT_EQ(b[0], (10 << 1) | 1);
    EXPECT_EQ(b[1], 300 - 256);
    EXPECT_EQ(b[2], 20);
    EXPECT_EQ(b[3], 0x80 | 0x20);
}

TEST(MinutiaBytes, CompactLayoutPutsLateMinutiaeInTheHeader) {
    EXPECT_EQ(MinutiaOffset(0, kCapacityCompact), 32);
    // Slot 55 ends at byte 256, so slots 56 to 61 go into the header, skipping bytes 12 to 19.
    EXPECT_EQ(MinutiaOffset(55, kCapacityCompact), 252);
    const int header[] = {0, 4, 8, 20, 24, 28};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(MinutiaOffset(56 + i, kCapacityCompact), header[i]);
    EXPECT_EQ(MinutiaOffset(56, kCapacity400), 32 + 4 * 56);
    // Indices the compact layout has no slot for fall back to the usual place.
    for (int i : {62, 63, 91, 254}) EXPECT_EQ(MinutiaOffset(i, kCapacityCompact), 32 + 4 * i) << i;
}

TEST(MinutiaBytes, OnlyCompactTemplatesAboveSixtyTwoMinutiaeAreBeyondTheirLayout) {
    struct Case {
        int code, count;
        bool holds;
    };
    // 56 slots after the header plus six inside it make 62. The unknown code 77 passes here;
    // CheckTemplate is what refuses it.
    for (const Case c : {Case{kCapacityCompact, 62, true}, Case{kCapacityCompact, 63, false},
                         Case{kCapacityCompact, 255, false}, Case{kCapacity400, 255, true}, Case{77, 200, true}}) {
        std::uint8_t header[kHeaderSize] = {};
        header[kOffCapacity] = static_cast<std::uint8_t>(c.code);
        header[kOffCount] = static_cast<std::uint8_t>(c.count);
        EXPECT_EQ(LayoutHoldsCount(header), c.holds) << c.code << " " << c.count;
    }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(CheckTemplate, RefusesEveryTruncationAndUnknownLayouts) {
    // Header, ten minutiae and the 48-byte vector make 120 bytes; since the flag announces the
    // vector, losing even its last byte must be refused.
    std::vector<std::uint8_t> t(32 + 4 * 10 + 48, 0);
    t[kOffCount] = 10;
    t[kOffCapacity] = kCapacity400;
    t[kOffFlags] = kFlagCCVector;
    EXPECT_EQ(CheckTemplate(t.data(), t.size()), nullptr);
    for (std::size_t size = 0; size < t.size(); ++size) EXPECT_NE(CheckTemplate(t.data(), size), nullptr) << size;
    t[kOffCapacity] = 77;
    EXPECT_NE(CheckTemplate(t.data(), t.size()), nullptr);
    t[kOffCapacity] = kCapacity400;
    t[kOffCount] = 81;
    EXPECT_NE(CheckTemplate(t.data(), 1024), nullptr);
    // A compact template is whole in 256 bytes whatever its count.
    std::vector<std::uint8_t> compact(256, 0);
    compact[kOffCount] = 62;
    compact[kOffCapacity] = kCapacityCompact;
    EXPECT_EQ(CheckTemplate(compact.data(), compact.size()), nullptr);
    EXPECT_NE(CheckTemplate(compact.data(), 255), nullptr);
}

}  // namespace
}  // namespace tavrin
