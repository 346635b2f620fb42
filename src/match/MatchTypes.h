// Working records of one comparison: the decoded minutia tables with their neighbour slots,
// the pair table, and the optional list of paired positions.
#pragma once

#include <cstdint>
#include <vector>

#include "match/MatcherParams.h"

namespace tavrin {

// Which neighbourhood structure a comparison uses: the nearest neighbour in each of eight
// 45-degree sectors (one-finger and region comparisons) or the eight nearest neighbours
// (two-finger comparisons).
enum class NeighbourVariant { kSector, kNearest };

struct MatchHeader {
    std::uint8_t reserved[4] = {};
    int count = 0;          // n
    int halfWidth = 0;      // W
    int halfHeight = 0;     // H
    std::uint8_t spare18 = 0;
    std::uint8_t capacityCode = 0;
};

constexpr std::uint8_t kEmptyIndex = 255;
constexpr std::uint32_t kEmptyDistance = 0xFFFFFFFFu;

struct NeighbourSlot {
    std::uint8_t index;          // position in the same table; 255 = empty
    std::uint8_t relativeAngle;  // direction owner -> neighbour minus the owner's direction, mod 128
    std::uint32_t distance;      // MatchDistance; 0xFFFFFFFF = empty
    std::int32_t directionDiff;  // fold(neighbour direction - owner direction)
};

struct MatchMinutia {
    std::int32_t x;
    std::int32_t y;
    std::uint8_t direction;  // 0..127
    std::uint8_t type;       // 1 ridge ending, 0 bifurcation
    NeighbourSlot slots[MatcherParams::kSectors];
};

struct PairCandidate {
    std::int32_t primary;    // local score, then support, then consistency / propagated score
    std::int32_t secondary;  // support during the vote, then local score, then consistency sum
    std::int32_t sectorScores[MatcherParams::kSectors];
    std::int32_t scaledConsistency;  // 0..100
    std::int32_t ownVotes;
    std::int32_t coverage;           // 0..100
    std::uint8_t partner;            // position of the B minutia
    std::uint8_t sectorPartners[MatcherParams::kSectors];
};

// Propagation states of an A minutia.
constexpr std::uint8_t kUntouched = 0;
constexpr std::uint8_t kGrownOrFailedOnce = 4;
constexpr std::uint8_t kFailedTwice = 5;

struct PairEntry {
    std::uint8_t count;  // live candidates 0..4; 0 or 1 once only the top one is kept
    std::uint8_t propagationState;
    PairCandidate candidates[MatcherParams::kMaxCandidates];
};

// Whether two entries with candidates share the partner of their top candidate.
inline bool TopPartnersShared(int nA, const PairEntry *pairTable) {
    std::uint64_t seen[4] = {};
    for (int i = 0; i < nA; ++i) {
        if (pairTable[i].count == 0) continue;
        const unsigned b = pairTable[i].candidates[0].partner;
        if ((seen[b >> 6] >> (b & 63)) & 1u) return true;
        seen[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
    return false;
}

// Per neighbour slot of an A minutia, the best three agreeing B neighbours, score descending;
// an empty entry has score 0.
struct SectorMatch {
    std::int32_t score;
    std::uint8_t neighbour;
};
struct SectorMatches {
    SectorMatch entries[MatcherParams::kSectors][MatcherParams::kSectorListLength];
};

struct AnchorPair {
    bool found = false;
    int aIndex = 0;
    int candidate = 0;
    int partner = 0;
};

// Paired positions in image coordinates (column = x + W, row = y + H of each template), one
// per paired A minutia in A order, at most 92.
struct MatchedPairs {
    std::int32_t aColumn[MatcherParams::kMaxListedPairs];
    std::int32_t aRow[MatcherParams::kMaxListedPairs];
    std::int32_t bColumn[MatcherParams::kMaxListedPairs];
    std::int32_t bRow[MatcherParams::kMaxListedPairs];
};

// The decoded side of one template: its header and minutia table (sized for the largest count).
struct MatchSide {
    MatchHeader header;
    MatchMinutia table[MatcherParams::kMaxMinutiae];
};

// Column index of one template: entry c is the last position whose x is at least c - W. It
// has 2W entries (one at least, so that a half width of 0 still indexes safely).
using ColumnIndex = std::vector<std::int32_t>;

}  // namespace tavrin
