/*
 * Turns the coarse direction codes into quadrant numbers once, then looks at the two square rings
 * round every block that has room for both. A block passes only when both rings are fully defined
 * and turn through enough quadrants. Those blocks go to ClassifyCandidate with the original codes,
 * not the quadrant numbers, and it receives the candidates record to work on.
 */
#include "extract/ListCandidateBlocks.h"

#include <vector>

#include "extract/ClassifyCandidate.h"

namespace tavrin {
namespace {

constexpr int kUndefinedClass = 4;
constexpr int kInnerRing[8][2] = {{1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};
constexpr int kOuterRing[16][2] = {{0, -2}, {1, -2}, {2, -2}, {2, -1}, {2, 0},  {2, 1},   {2, 2},   {1, 2},
                                   {0, 2},  {-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-2, -2}, {-1, -2}};

// Quadrant of a code byte: 0..29, 30..59, 60..89, 90..119; anything else undefined.
int QuadrantClass(int codeByte) { return codeByte < 120 ? codeByte / 30 : kUndefinedClass; }

// Number of different quadrants on a ring, or -1 when a ring block is undefined.
template <int N>
int DistinctQuadrants(const int *classes, int columns, int x, int y, const int (&ring)[N][2]) {
    bool seen[4] = {false, false, false, false};
    for (const auto &offset : ring) {
        const int c = classes[static_cast<std::size_t>(y + offset[1]) * columns + (x + offset[0])];
        // This must come before the write to seen, which has no slot for class 4.
        if (c == kUndefinedClass) return -1;
        seen[c] = true;
    }
    return seen[0] + seen[1] + seen[2] + seen[3];
}

}  // namespace

void ListCandidateBlocks(ConstByteMap coarseMap, SingularCandidates &candidates, ScratchArena *scratch) {
    const int columns = coarseMap.width;
    const int rows = coarseMap.height;
    if (coarseMap.empty()) return;
    const ScratchScope scope(scratch);
    ScratchBuffer<int> classes(scratch, coarseMap.size());
    for (std::size_t i = 0; i < coarseMap.size(); ++i) classes[i] = QuadrantClass(coarseMap[i]);

    // The margin of 2 keeps the outer ring inside the grid, so a grid under 5 blocks wide or high
    // yields nothing.
    for (int y = 2; y <= rows - 3; ++y) {
        for (int x = 2; x <= columns - 3; ++x) {
            const int outer = DistinctQuadrants(classes.data(), columns, x, y, kOuterRing);
            if (outer < 0) continue;
            const int inner = DistinctQuadrants(classes.data(), columns, x, y, kInnerRing);
            if (inner < 0) continue;
            if (inner >= 3 && outer == 4) ClassifyCandidate(coarseMap, x, y, candidates);
        }
    }
}

}  // namespace tavrin
