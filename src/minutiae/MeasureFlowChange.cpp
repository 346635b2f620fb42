/*
 * Compares the direction class of each interior block with those of its eight neighbours, through
 * cosine and sine tables, and sets the record's state from the truncated mean difference. The
 * outer ring of records keeps its state, since those blocks lack a full set of neighbours.
 */
#include "minutiae/MeasureFlowChange.h"

#include <algorithm>
#include <cstdlib>

namespace tavrin {

namespace {

// 8192 * cos and 8192 * sin of 1.5 degrees * v, indexed by the class value.
constexpr int kCos[9] = {8192, 8189, 8180, 8166, 8147, 8121, 8091, 8054, 8012};
constexpr int kSin[9] = {0, 214, 428, 642, 856, 1069, 1281, 1492, 1703};

int ClassIndex(std::uint8_t v) { return std::min<int>(v, 8); }

}  // namespace

void MeasureFlowChange(ConstByteMap blockDirection, ConstByteMap foregroundMask, CentreCandidateMap records) {
    const int cols = std::min(blockDirection.width, records.width);
    const int rows = std::min(blockDirection.height, records.height);
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= cols - 2; ++c) {
            const int v = ClassIndex(blockDirection.at(c, r));
            int sum = 0, count = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0) continue;
                    const int w = ClassIndex(blockDirection.at(c + dc, r + dr));
                    sum += std::abs(kCos[v] - kCos[w]) + std::abs(kSin[v] - kSin[w]);
                    ++count;
                }
            // A mask sample outside the half-resolution map counts as background.
            const bool fingerprint = foregroundMask.contains(4 * c, 4 * r) && foregroundMask.at(4 * c, 4 * r) == 0;
            CentreCandidate &rec = records.at(c, r);
            // One neighbour of class 1 beside a class 0 block gives 3 + 214 = 217, and 217 / 8 =
            // 27 makes a candidate.
            if (sum == 0 || count == 0 || !fingerprint) rec.state = kCentreNone;
            else rec.state = sum / count >= 1 ? kCentreCandidate : kCentreRejected;
        }
    }
}

}  // namespace tavrin
