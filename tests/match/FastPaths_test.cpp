// The matcher's fast forms against their plain definitions: the branch-free MatchDistance
// with reciprocal scaling, and the range-test agreement masks of the packed slots.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "match/MatchDistance.h"
#include "match/SlotVectors.h"

namespace tavrin {
namespace {

const MatcherTables &T() { return GetMatcherTables(); }

// MatchDistance written out as the matcher defines it, with plain divisions and branches.
PolarVector PlainMatchDistance(int dx, int dy) {
    int a = dx < 0 ? -dx : dx, b = dy < 0 ? -dy : dy, s = 1;
    if (a >= 150 || b >= 150) {
        s = (a / 150 > b / 150 ? a / 150 : b / 150) + 1;
        a /= s;
        b /= s;
    }
    int theta = AngleTable()[a * 150 + b];
    if (dx < 0) theta = 64 - theta;
    if (dy < 0) theta = 128 - theta;
    return {DistanceTable()[a * 150 + b] * s, theta};
}

// Every difference of two template coordinates (-511..511) and beyond, into the slow path.
TEST(FastPaths, MatchDistanceEqualsItsDefinitionOverTheWholeRange) {
    int mismatches = 0;
    for (int dx = -1300; dx <= 1300; ++dx) {
        for (int dy = -1300; dy <= 1300; dy += (dx % 7 == 0 ? 1 : 13)) {
            const PolarVector f = MatchDistance(T(), dx, dy), p = PlainMatchDistance(dx, dy);
            if (f.distance != p.distance || f.angle != p.angle) {
                if (++mismatches < 5) ADD_FAILURE() << dx << "," << dy;
            }
            for (const int direction : {0, 5, 127, 200, -3}) {
                const PolarVector r = RelativePolar(T(), dx, dy, direction);
                int want = p.angle - (direction & 127);
                if (p.angle <= (direction & 127)) want += 128;
                while (want >= 128) want -= 128;
                if (r.angle != want || r.distance != p.distance) {
                    if (++mismatches < 5) ADD_FAILURE() << dx << "," << dy << " dir " << direction;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Every cell of the geometry tables, in all four quadrants: the half-size table the matcher
// reads gives the same distance and direction as the full tables.
TEST(FastPaths, MatchDistanceReadsEveryTableCellAsTheFullTables) {
    int mismatches = 0;
    for (int a = 0; a < 150; ++a) {
        for (int b = 0; b < 150; ++b) {
            for (const int sx : {1, -1}) {
                for (const int sy : {1, -1}) {
                    const PolarVector f = MatchDistance(T(), sx * a, sy * b), p = PlainMatchDistance(sx * a, sy * b);
                    if (f.distance != p.distance || f.angle != p.angle) {
                        if (++mismatches < 5) ADD_FAILURE() << sx * a << "," << sy * b;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Slot agreement as the local comparison defines it.
bool SlotsAgree(const NeighbourSlot &sa, int i, int nA, const NeighbourSlot &sb, int j, int nB) {
    if (sa.index >= nA || sa.index == i || sb.index >= nB || sb.index == j) return false;
    const int dt = T().DistTol(sa.distance);
    const int tolD = dt < 20 ? dt : 20;
    const int tolA = T().AngleTol(sa.distance);
    return AbsInt(static_cast<int>(sa.distance) - static_cast<int>(sb.distance)) <= tolD &&
           AbsInt(Fold(sa.relativeAngle - sb.relativeAngle)) <= tolA &&
           AbsInt(Fold(sa.directionDiff - sb.directionDiff)) <= MatcherParams::kDirectionDiffLimit;
}

// Random slots crowded around the tolerance edges, the angle wrap and the folding limits.
TEST(FastPaths, AgreementMasksEqualTheSlotBySlotTest) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> pick(0, 1 << 20);
    const int n = 6;
    int agreeing = 0, byteTrials = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        MatchMinutia a[n], b[n];
        std::memset(a, 0xFF, sizeof a);
        std::memset(b, 0xFF, sizeof b);
        const int baseDistance = trial % 3 == 0 ? pick(rng) % 1450 : pick(rng) % 220;
        const int baseAngle = pick(rng) % 128, baseDd = pick(rng) % 129 - 64;
        for (MatchMinutia *m : {a, b}) {
            for (int k = 0; k < n; ++k) {
                for (int s = 0; s < 8; ++s) {
                    NeighbourSlot &slot = m[k].slots[s];
                    if (pick(rng) % 9 == 0) continue;  // empty
                    slot.index = static_cast<std::uint8_t>(pick(rng) % (n + 1));  // sometimes invalid or self
                    slot.distance = static_cast<std::uint32_t>(std::max(0, baseDistance + pick(rng) % 45 - 22));
                    slot.relativeAngle = static_cast<std::uint8_t>((baseAngle + pick(rng) % 25 - 12) & 127);
                    int dd = baseDd + pick(rng) % 21 - 10;
                    if (dd > 64) dd -= 128;
                    if (dd < -64) dd += 128;
                    slot.directionDiff = dd;
                }
            }
        }
        ASlotLanes la[n];
        BSlotLanes lb[n];
        // Distances beyond the byte range must be reported, and within it the byte form of
        // the test must give the same bits.
        const bool bytesA = PackASlots(T(), a, n, la);
        const bool bytesB = PackBSlots(b, n, lb);
        bool fitA = true, fitB = true;
        for (int k = 0; k < n; ++k) {
            for (int s = 0; s < 8; ++s) {
                if (a[k].slots[s].index < n && a[k].slots[s].index != k) fitA = fitA && a[k].slots[s].distance <= 220;
                if (b[k].slots[s].index < n && b[k].slots[s].index != k) fitB = fitB && b[k].slots[s].distance <= 220;
            }
        }
        ASSERT_EQ(bytesA, fitA);
        ASSERT_EQ(bytesB, fitB);
        byteTrials += bytesA && bytesB;
        // A pack of the first two rotation pairs (the sector variant's) gives the same bits there.
        BSlotLanes lb2[n];
        ASSERT_EQ(PackBSlots(b, n, lb2, 2), bytesB);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const ASlotRegisters ar(la[i]);
                for (int p = 0; p < 4; ++p) {
                    const unsigned bits = RotationPairBits(ar, lb[j], p);
                    ASSERT_EQ(RotationPairBitsScalar(la[i], lb[j], p), bits) << "trial " << trial;
                    if (bytesA && bytesB) {
                        ASSERT_EQ(RotationPairBitsByte(ar, lb[j], p), bits) << "trial " << trial;
                    }
                    if (p >= 2) continue;
                    ASSERT_EQ(RotationPairBits(ar, lb2[j], p), bits) << "trial " << trial;
                    if (bytesA && bytesB) {
                        ASSERT_EQ(RotationPairBitsByte(ar, lb2[j], p), bits) << "trial " << trial;
                    }
                }
                for (const bool sector : {true, false}) {
                    std::uint8_t fast[8], scalar[8];
                    AgreementMasks(la[i], lb[j], sector, fast);
                    AgreementMasksScalar(la[i], lb[j], sector, scalar);
                    for (int o = 0; o < 8; ++o) {
                        std::uint8_t want = 0;
                        if (!sector || o == 0 || o == 1 || o == 7)
                            for (int s = 0; s < 8; ++s)
                                if (SlotsAgree(a[i].slots[s], i, n, b[j].slots[(s + o) & 7], j, n)) want |= 1u << s;
                        ASSERT_EQ(fast[o], want) << "trial " << trial << " rotation " << o;
                        ASSERT_EQ(scalar[o], want) << "trial " << trial << " rotation " << o;
                        agreeing += want != 0;
                    }
                }
            }
        }
    }
    EXPECT_GT(agreeing, 10000);  // the edges were reached often
    EXPECT_GT(byteTrials, 200);
}

}  // namespace
}  // namespace tavrin
