/*
 * Fills the matcher's lookup tables and hands out one shared copy. BuildTables takes the distance
 * and angle tables first and fills distTolerance before angleTolerance, because geometry and
 * angleTolerance are computed from them. PrepareMatcher only triggers that build, so its cost can
 * be paid ahead of the first comparison.
 */
#include "match/PrepareMatcher.h"

#include <cmath>

#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void BuildTables(MatcherTables &t) {
    t.distance = DistanceTable();
    t.angle = AngleTable();
    for (int k = 0; k < kLookupSide * kLookupSide; ++k)
        t.geometry[k] = static_cast<std::uint16_t>(t.distance[k] | (t.angle[k] << 8));
    const double step = 2.0 * 3.14159265358979323846 / 128.0;
    // The two halves of the wave differ: sinTable[1] is 49 (49.07 + 0.5), but sinTable[65] is -48
    // (-49.07 + 0.5).
    for (int i = 0; i < 128; ++i) {
        // trunc towards zero after adding one half: negative values are not rounded to nearest.
        t.sinTable[i] = static_cast<std::int16_t>(std::trunc(1000.0 * std::sin(i * step) + 0.5));
        t.cosTable[i] = static_cast<std::int16_t>(std::trunc(1000.0 * std::cos(i * step) + 0.5));
    }
    // Gives 7 up to distance 28, 8 from 29 (80100 / 10000) and 30 from 145 on; DistToleranceLanes
    // repeats this rule and must change with it.
    for (int k = 0; k < MatcherParams::kToleranceEntries; ++k)
        t.distTolerance[k] = static_cast<std::uint8_t>(Clamp((25000 + 1900 * k) / 10000, 7, 30));
    for (int k = 0; k < MatcherParams::kToleranceEntries; ++k) {
        int a;
        if (k < kLookupSide) {
            a = t.angle[k * kLookupSide + t.distTolerance[k]];
        } else {
            // Dividing both sides by s roughly keeps the angle and brings k / s below kLookupSide.
            const int s = k / kLookupSide + 1;
            a = t.angle[(k / s) * kLookupSide + t.distTolerance[k] / s];
        }
        // AngleToleranceSteps holds six drops, just enough for a fall from 9 to 3.
        t.angleTolerance[k] = static_cast<std::uint8_t>(Clamp(a, 3, 9));
    }
    // Never increasing with distance; the last entry keeps its own value.
    for (int k = 1; k <= 723; ++k)
        if (t.angleTolerance[k - 1] < t.angleTolerance[k]) t.angleTolerance[k] = t.angleTolerance[k - 1];
    // AngleDiffScoreRule and AngleScoreLanes compute the same values without the table.
    static constexpr std::uint8_t kAngleScores[MatcherParams::kAngleDiffCap] = {10, 9, 7, 5, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1};
    for (int d = 0; d < MatcherParams::kAngleDiffCap; ++d) t.angleDiffScore[d] = kAngleScores[d];
    for (int d = 0; d < MatcherParams::kDistDiffCap; ++d) t.distDiffScore[d] = static_cast<std::uint8_t>(10 - d / 3);
}

struct PreparedTables {
    MatcherTables tables{};
    PreparedTables() { BuildTables(tables); }
};

}  // namespace

const MatcherTables &GetMatcherTables() {
    static const PreparedTables prepared;  // initialised once, thread-safe
    return prepared.tables;
}

int PrepareMatcher() {
    (void)GetMatcherTables();
    return 0;
}

}  // namespace tavrin
