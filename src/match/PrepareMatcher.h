// The matcher's constant lookup tables, built once per process on first use and only read
// afterwards.
#pragma once

#include <cstdint>

#include "match/MatcherParams.h"

namespace tavrin {

struct MatcherTables {
    std::int16_t sinTable[128];   // trunc(1000 sin(i 2pi/128) + 0.5)
    std::int16_t cosTable[128];
    std::uint8_t distTolerance[MatcherParams::kToleranceEntries];   // 7..30
    std::uint8_t angleTolerance[MatcherParams::kToleranceEntries];  // 3..9, never increasing up to 723
    std::uint8_t angleDiffScore[MatcherParams::kAngleDiffCap];      // d = 0..13
    std::uint8_t distDiffScore[MatcherParams::kDistDiffCap];        // d = 0..29
    const std::uint8_t *distance;  // DistanceTable of the template record
    const std::uint8_t *angle;     // AngleTable
    // Both lookups side by side, [a*150 + b] = distance | angle << 8: one memory access for
    // every vector the matcher measures.
    std::uint16_t geometry[150 * 150];

    // Tolerance lookups; an index beyond 724 uses entry 724.
    int DistTol(std::uint32_t k) const { return distTolerance[k < 724u ? k : 724u]; }
    int AngleTol(std::uint32_t k) const { return angleTolerance[k < 724u ? k : 724u]; }
};

// Closed forms of the two score tables, for code that scores many differences at once in
// vector lanes: AngleDiffScore[d] for d = 0..13 and DistDiffScore[d] for d = 0..29 (the tests
// hold them to the tables).
constexpr int AngleDiffScoreRule(int d) {
    const int steep = 11 - 2 * d - (d == 0 ? 1 : 0);  // 10, 9, 7, 5, 3, ...
    const int flat = d > 6 ? 1 : 2;
    return steep > flat ? steep : flat;
}
constexpr int DistDiffScoreRule(int d) { return 10 - d / 3; }

// Builds the tables on first use (safe when several threads arrive at once) and returns 0.
int PrepareMatcher();

// The prepared tables (prepares them when needed).
const MatcherTables &GetMatcherTables();

}  // namespace tavrin
