/*
 * Decides whether one block of a coarse direction map is a singular point and, if so, appends it
 * with its type. The directions on two closed rings round the block each give a Poincare index,
 * and where they differ the outer one counts. An index of -1 makes a delta; for 1 the corner
 * blocks are matched with an arch to tell the core's opening. A block that fails a test leaves the
 * list untouched.
 */
#include "extract/ClassifyCandidate.h"

#include <cstdlib>

#include "extract/PoincareIndex.h"

namespace tavrin {
namespace {

// Both rings are listed in the same turning sense, so p1 and p2 can be compared by sign.
constexpr int kInner[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
constexpr int kRing12[12][2] = {{-1, -2}, {0, -2}, {1, -2}, {2, -1}, {2, 0},  {2, 1},
                                {1, 2},   {0, 2},  {-1, 2}, {-2, 1}, {-2, 0}, {-2, -1}};

// Corners of the 5 x 5 neighbourhood; an arch over a core runs at code 100 upper left and
// lower right, 20 upper right and lower left.
constexpr int kUpperLeft[4][2] = {{-2, -2}, {-1, -2}, {-2, -1}, {-1, -1}};
constexpr int kUpperRight[4][2] = {{1, -2}, {2, -2}, {1, -1}, {2, -1}};
constexpr int kLowerLeft[4][2] = {{-2, 1}, {-1, 1}, {-2, 2}, {-1, 2}};
constexpr int kLowerRight[4][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
// Limit on a sum over four blocks: on average each must lie less than 20 codes (30 degrees) from
// the arch.
constexpr int kCornerLimit = 80;

}  // namespace

void ClassifyCandidate(ConstByteMap coarseMap, int column, int row, SingularCandidates &candidates) {
    if (column < 2 || row < 2 || column > coarseMap.width - 3 || row > coarseMap.height - 3) return;
    auto code = [&](int dx, int dy) { return static_cast<int>(coarseMap.at(column + dx, row + dy)); };

    // The block, its 8 neighbours and the 12 non-corner blocks at distance 2 need a direction.
    if (code(0, 0) >= 120) return;
    // The whole byte is tested, so masked blocks (128 and up) fail as well as those without a
    // direction (127).
    for (const auto &o : kInner)
        if (code(o[0], o[1]) >= 120) return;
    for (const auto &o : kRing12)
        if (code(o[0], o[1]) >= 120) return;

    int inner[8], ring[12];
    for (int i = 0; i < 8; ++i) inner[i] = code(kInner[i][0], kInner[i][1]) & 0x7F;
    for (int i = 0; i < 12; ++i) ring[i] = code(kRing12[i][0], kRing12[i][1]) & 0x7F;
    const int p1 = PoincareIndex(8, inner);
    const int p2 = PoincareIndex(12, ring);
    int p = p1;
    // With p1 = 0 and p2 = 1 the block goes on as a core; with p1 = 1 and p2 = 0 it is dropped.
    if (p2 != p1) {
        if (p2 == 0) return;
        p = p2;
    }
    if (p == -1) {
        candidates.Append(column, row, kDelta);
        return;
    }
    if (p != 1) return;

    auto cornerCost = [&](const int (&corner)[4][2], int reference) {
        int sum = 0;
        // The outermost corner blocks were not tested above, so their mask bit must come off here.
        for (const auto &o : corner) sum += std::abs(reference - (code(o[0], o[1]) & 0x7F));
        return sum;
    };
    const int upperLeft = cornerCost(kUpperLeft, 100);
    const int upperRight = cornerCost(kUpperRight, 20);
    const int lowerLeft = cornerCost(kLowerLeft, 20);
    const int lowerRight = cornerCost(kLowerRight, 100);
    // The cheaper half is the arch; a tie goes to the lower one. Costs 30, 40, 90, 50 give 70 <
    // 140, hence kCoreDown.
    if (upperLeft + upperRight >= lowerLeft + lowerRight) {
        if (lowerLeft < kCornerLimit && lowerRight < kCornerLimit) candidates.Append(column, row, kCoreUp);
    } else {
        if (upperLeft < kCornerLimit && upperRight < kCornerLimit) candidates.Append(column, row, kCoreDown);
    }
}

}  // namespace tavrin
