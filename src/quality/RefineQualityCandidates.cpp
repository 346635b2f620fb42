/*
 * Merges neighbouring candidates of one type into clusters and returns one full-resolution point
 * per cluster. Each candidate not yet taken seeds a cluster, which grows until a pass adds
 * nothing; its blocks are then searched for the pixel with the highest dispersion score. Points
 * come out in the order of their seeds, and they fit the list because a cluster uses up at least
 * one candidate.
 */
#include "quality/RefineQualityCandidates.h"

#include <algorithm>
#include <array>
#include <climits>

#include "extract/DispersionScore.h"

namespace tavrin {

QualityCandidateList RefineQualityCandidates(ConstByteMap directionFine, const QualityCandidateList &candidates) {
    QualityCandidateList points;
    const int n = candidates.count;
    std::array<bool, QualityCandidateList::kCapacity> taken{};
    std::array<int, QualityCandidateList::kCapacity> members{};
    const int lastColumn = directionFine.width - 2, lastRow = directionFine.height - 2;
    for (int start = 0; start < n; ++start) {
        if (taken[start]) continue;
        int size = 0;
        members[size++] = start;
        taken[start] = true;
        const int type = candidates.entries[start].type;
        // One pass is not enough: with blocks of one row at columns 5, 7 and 6 in list order, 7 is
        // too far from 5 at first and joins only after 6 has.
        for (bool grew = true; grew;) {
            grew = false;
            for (int i = 0; i < n; ++i) {
                if (taken[i] || candidates.entries[i].type != type) continue;
                const QualityCandidate &c = candidates.entries[i];
                for (int k = 0; k < size; ++k) {
                    const QualityCandidate &m = candidates.entries[members[k]];
                    const int dx = c.column - m.column, dy = c.row - m.row;
                    // Squared distances below 3 admit the same block and its eight neighbours: a
                    // diagonal step gives 2, a step of two columns 4.
                    if (dx * dx + dy * dy < 3) {
                        members[size++] = i;
                        taken[i] = true;
                        grew = true;
                        break;
                    }
                }
            }
        }

        QualityCandidate point = candidates.entries[start];
        // The seed block's first pixel stands in as the position when the limits cut off all
        // pixels of the cluster.
        int bestScore = INT_MIN, bestX = 4 * point.column, bestY = 4 * point.row;
        for (int k = 0; k < size; ++k) {
            const QualityCandidate &m = candidates.entries[members[k]];
            point.score = std::min(point.score, m.score);
            point.flag = std::max(point.flag, m.flag);
            point.roughness = std::max(point.roughness, m.roughness);
            for (int y = 4 * m.row; y <= std::min(4 * m.row + 3, lastRow); ++y)
                for (int x = 4 * m.column; x <= std::min(4 * m.column + 3, lastColumn); ++x) {
                    const int score = DispersionScore(directionFine, y, x, DispersionRule::kWholeBytes);
                    // The strict comparison keeps the first pixel among equal scores, so the
                    // result depends on member order.
                    if (score > bestScore) {
                        bestScore = score;
                        bestX = x;
                        bestY = y;
                    }
                }
        }
        // Converts half-resolution to image pixels: x = 43, the last column of block 10, becomes
        // 86.
        point.column = 2 * bestX;
        point.row = 2 * bestY;
        points.Append(point);
    }
    return points;
}

}  // namespace tavrin
