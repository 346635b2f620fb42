// Fixed constants of the minutia matcher. Directions and relative angles are in 128 steps
// per turn; distances in pixels.
#pragma once

namespace tavrin {

struct MatcherParams {
    static constexpr int kDirectionRange = 128;      // directions wrap modulo 128
    static constexpr int kHalfTurn = 64;             // signed differences fold into -64..64
    static constexpr int kSectors = 8;               // neighbour sectors of 16 direction steps
    static constexpr int kSectorWidth = 16;
    static constexpr int kLocalScoreFloor = 10;      // least local or support score of a candidate
    static constexpr int kLeastMatchedSectors = 2;   // least agreeing neighbours of a candidate
    static constexpr int kConsistencyFloor = 20;     // least consistency score of a kept pair
    static constexpr int kQualityFloor = 20;         // least scaled consistency value
    static constexpr int kCoverageFloor = 20;        // least scaled neighbour count
    static constexpr int kConsistencyBox = 150;      // largest |dx|, |dy| between voting pairs
    static constexpr int kDirectionDiffLimit = 8;    // local comparison: difference of direction differences
    static constexpr int kAngleDiffCap = 14;         // angle differences of 14 or more never score
    static constexpr int kDistDiffCap = 30;          // distance differences of 30 or more never score
    static constexpr int kNeighbourColumnWindow = 220;
    static constexpr int kToleranceEntries = 725;    // distance tolerance tables, 0..724
    static constexpr int kMaxMinutiae = 255;         // the count byte's range
    static constexpr int kMaxCandidates = 4;         // candidate partners per A minutia
    static constexpr int kSectorListLength = 3;      // matches kept per neighbour slot
    static constexpr int kMaxListedPairs = 92;       // length of the optional pair list
};

// A signed direction difference folded into -64..64.
constexpr int Fold(int d) {
    if (d < -MatcherParams::kHalfTurn) return d + MatcherParams::kDirectionRange;
    if (d > MatcherParams::kHalfTurn) return d - MatcherParams::kDirectionRange;
    return d;
}

constexpr int AbsInt(int v) { return v < 0 ? -v : v; }

}  // namespace tavrin
