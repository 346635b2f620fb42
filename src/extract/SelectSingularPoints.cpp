/*
 * Reduces the refined candidate list to at most four points in separate passes over it. The core
 * is chosen by position, the opposite core and the deltas by how clear their block is. The core
 * passes come first because their result sets the column and row that sort and filter the deltas.
 * Only winners are written, so the caller must preset the record.
 */
#include "extract/SelectSingularPoints.h"

#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

// Mean reliability of the coarse block holding a half-resolution pixel; 255 outside.
int BlockReliability(ConstByteMap meanReliability, int column, int row) {
    // Blocks span 8 half-resolution pixels: column 37, row 20 reads block (4, 2).
    const int bx = column / 8, by = row / 8;
    return meanReliability.contains(bx, by) ? meanReliability.at(bx, by) : 255;
}

}  // namespace

void SelectSingularPoints(const SingularCandidates &points, ConstByteMap meanReliability, int centreColumn,
                          int referenceRow, SingularPoints &record) {
    // Core: the downward-opening core nearest the expected place.
    int core = -1, coreDistance = 0;
    for (int i = 0; i < points.count; ++i) {
        if (points.type[i] != kCoreDown) continue;
        const int d = PairDistance(points.column[i] - centreColumn, points.row[i] - referenceRow);
        // The index test accepts the first candidate whatever its distance; strict less-than then
        // keeps the earlier entry on a tie.
        if (core < 0 || d < coreDistance) {
            core = i;
            coreDistance = d;
        }
    }
    // Opposite core: the upward-opening core in the clearest block.
    int opposite = -1, oppositeReliability = 0;
    for (int i = 0; i < points.count; ++i) {
        if (points.type[i] != kCoreUp) continue;
        const int r = BlockReliability(meanReliability, points.column[i], points.row[i]);
        // A candidate outside the map scores 255, yet still wins when it is the only one.
        if (opposite < 0 || r < oppositeReliability) {
            opposite = i;
            oppositeReliability = r;
        }
    }
    if (core >= 0) {
        record.coreColumn = 2 * points.column[core];
        record.coreRow = 2 * points.row[core];
    }
    if (opposite >= 0) {
        record.oppositeCoreColumn = 2 * points.column[opposite];
        record.oppositeCoreRow = 2 * points.row[opposite];
    }

    // Deltas at or below the core, split left and right of the dividing column.
    const int dividing = core >= 0 ? points.column[core] : opposite >= 0 ? points.column[opposite] : 256;
    // Rows grow downwards, so this is the smallest row accepted; without a downward core, 0
    // imposes no real limit.
    const int lowestRow = core >= 0 ? points.row[core] : 0;
    int left = -1, leftReliability = 0, right = -1, rightReliability = 0;
    for (int i = 0; i < points.count; ++i) {
        if (points.type[i] != kDelta || points.row[i] < lowestRow) continue;
        const int r = BlockReliability(meanReliability, points.column[i], points.row[i]);
        // A delta exactly on the dividing column counts as right.
        if (points.column[i] >= dividing) {
            if (right < 0 || r < rightReliability) {
                right = i;
                rightReliability = r;
            }
        } else if (left < 0 || r < leftReliability) {
            left = i;
            leftReliability = r;
        }
    }
    if (left >= 0) {
        record.leftDeltaColumn = 2 * points.column[left];
        record.leftDeltaRow = 2 * points.row[left];
    }
    if (right >= 0) {
        record.rightDeltaColumn = 2 * points.column[right];
        record.rightDeltaRow = 2 * points.row[right];
    }
}

}  // namespace tavrin
