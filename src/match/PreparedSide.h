// One-finger comparisons of templates decoded once: a template that is compared many times
// (a gallery entry, or a probe against a gallery) keeps its minutia table with sector
// neighbourhoods and its column index, so that each comparison starts at the candidate
// search. ComparePrepared(a, b) gives exactly the score and pair count of
// CompareTemplates(a's bytes, b's bytes).
#pragma once

#include <cstdint>
#include <vector>

#include "match/MatchTypes.h"
#include "match/SlotVectors.h"

namespace tavrin {

// A decoded template. The compact form (a gallery entry, about 108 bytes per minutia plus 4
// per column of the image width) packs its slot lanes per comparison; withLanes also keeps
// the packed lanes of both roles and full-width indices (about 400 bytes more per minutia),
// for a probe that meets a whole gallery.
struct PreparedSide {
    MatchHeader header;
    std::vector<MatchMinutia> table;          // header.count entries, sector neighbourhoods built
    std::vector<std::int16_t> index;          // column index (positions -1..254)
    std::vector<std::int16_t> nextDifferent;  // its next-different columns
    // Only with lanes:
    bool withLanes = false;
    std::vector<ASlotLanes> lanesA;
    std::vector<BSlotLanes> lanesB;  // the sector variant's rotation pairs
    bool bytesA = false;
    bool bytesB = false;
    ColumnIndex fullIndex;
    ColumnIndex fullNextDifferent;

    // Heap bytes held (the vectors' capacities), for reporting memory use.
    std::size_t HeapBytes() const;
};

// Decodes a FeatureTemplate (its buffer holding 32 + 4n bytes for its count n) into side:
// kCompareOk, or kCompareFirstUnusable when it cannot be matched (fewer than 8 minutiae, the
// compact layout); side is then left empty. std::bad_alloc may leave.
int PrepareSide(const std::uint8_t *featureTemplate, bool withLanes, PreparedSide &side);

// The one-finger comparison of two prepared sides, a playing A: 0 or 104 (no anchor), with
// score and pair count as CompareTemplates gives them. Safe on many threads at once (each
// uses its own comparison workspace).
int ComparePrepared(const PreparedSide &a, const PreparedSide &b, int &score, int &pairCount);

}  // namespace tavrin
