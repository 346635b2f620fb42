#include "extract/LabelComponents.h"

#include <algorithm>

namespace tavrin {
namespace {
constexpr int kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
}  // namespace

int LabelComponents(Int32Map labels, ConstByteMap background) {
    if (labels.empty() || background.width != labels.width || background.height != labels.height) return 1;
    std::fill(labels.data, labels.data + labels.size(), 0);
    const int w = labels.width;
    const int h = labels.height;
    int next = 1;

    // Forward: a block takes the smallest label round it, or a new one, and hands it on to
    // its foreground neighbours. Only blocks off the outermost rows and columns are visited,
    // so every neighbour lies inside the grid.
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (background.at(x, y) != 0) continue;
            int smallest = 0;
            for (int k = 0; k < 8; ++k) {
                const int l = labels.at(x + kNeighbourX[k], y + kNeighbourY[k]);
                if (l != 0 && (smallest == 0 || l < smallest)) smallest = l;
            }
            const bool fresh = smallest == 0;
            const int label = fresh ? next : smallest;
            labels.at(x, y) = label;
            for (int k = 0; k < 8; ++k)
                if (background.at(x + kNeighbourX[k], y + kNeighbourY[k]) == 0)
                    labels.at(x + kNeighbourX[k], y + kNeighbourY[k]) = label;
            if (fresh) ++next;
        }
    }
    // Backward: the smallest label of every labelled neighbourhood spreads over it.
    for (int y = h - 2; y >= 1; --y) {
        for (int x = w - 2; x >= 1; --x) {
            int smallest = labels.at(x, y);
            if (smallest == 0) continue;
            for (int k = 0; k < 8; ++k) {
                const int l = labels.at(x + kNeighbourX[k], y + kNeighbourY[k]);
                if (l != 0 && l < smallest) smallest = l;
            }
            labels.at(x, y) = smallest;
            for (int k = 0; k < 8; ++k)
                if (labels.at(x + kNeighbourX[k], y + kNeighbourY[k]) != 0)
                    labels.at(x + kNeighbourX[k], y + kNeighbourY[k]) = smallest;
        }
    }
    return next;
}

}  // namespace tavrin
