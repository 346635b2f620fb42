/*
 * Turns coarse candidate blocks into pixel positions, one cluster at a time. Each unclaimed
 * candidate seeds a cluster of same-type neighbours, whose 8 x 8 pixel areas are searched for the
 * highest dispersion score. A second search around that winner may move the point beyond the
 * cluster's blocks before it is appended.
 */
#include "extract/RefineCandidates.h"

#include <algorithm>
#include <array>

#include "extract/DispersionScore.h"

namespace tavrin {
namespace {

struct Best {
    int column = 0, row = 0, score = -1;
    // The first pixel examined sets the best; later pixels need a strictly higher score.
    void Offer(ConstByteMap orientation, int x, int y) {
        // DispersionScore takes the row first, the reverse of Offer's order.
        const int s = DispersionScore(orientation, y, x);
        if (score < 0 || s > score) {
            score = s;
            column = x;
            row = y;
        }
    }
};

}  // namespace

void RefineCandidates(ConstByteMap orientation, const SingularCandidates &candidates, SingularCandidates &points) {
    // candidates must be a different object, as its count is read after this reset.
    points.count = 0;
    if (orientation.empty()) return;
    const int n = candidates.count;
    std::array<bool, SingularCandidates::kCapacity> taken{};
    std::array<int, SingularCandidates::kCapacity> members{};
    const int maxColumn = orientation.width - 2;
    const int maxRow = orientation.height - 2;

    for (int first = 0; first < n; ++first) {
        if (taken[first]) continue;
        // The cluster: one walk through the later candidates, taking those of its type within
        // a squared block distance below 4 of any member taken so far.
        const int type = candidates.type[first];
        int size = 0;
        members[size++] = first;
        taken[first] = true;
        // A candidate passed over is not revisited when a later member would link it: for columns
        // 0, 2, 1 in one row, 1 joins 0, but 2 is left to seed its own cluster.
        for (int i = first + 1; i < n; ++i) {
            if (taken[i] || candidates.type[i] != type) continue;
            for (int m = 0; m < size; ++m) {
                const int dx = candidates.column[i] - candidates.column[members[m]];
                const int dy = candidates.row[i] - candidates.row[members[m]];
                if (dx * dx + dy * dy < 4) {
                    members[size++] = i;
                    taken[i] = true;
                    break;
                }
            }
        }

        Best best;
        for (int m = 0; m < size; ++m) {
            const int bx = candidates.column[members[m]], by = candidates.row[members[m]];
            for (int y = 8 * by; y <= std::min(8 * by + 7, maxRow); ++y)
                for (int x = 8 * bx; x <= std::min(8 * bx + 7, maxColumn); ++x) best.Offer(orientation, x, y);
        }
        if (best.score < 0) continue;  // member areas outside the map: no point
        // Fixed copies keep the window of up to 17 x 17 pixels still while Offer moves best.
        const int cx = best.column, cy = best.row;
        for (int y = std::max(cy - 8, 0); y <= std::min(cy + 8, orientation.height - 1); ++y)
            for (int x = std::max(cx - 8, 0); x <= std::min(cx + 8, orientation.width - 1); ++x)
                best.Offer(orientation, x, y);

        // Separate clusters of one type can reach the same pixel, since their second search
        // windows may overlap.
        bool duplicate = false;
        for (int p = 0; p < points.count && !duplicate; ++p)
            duplicate = points.column[p] == best.column && points.row[p] == best.row && points.type[p] == type;
        if (!duplicate) points.Append(best.column, best.row, type);
    }
}

}  // namespace tavrin
