#include "segment/SmallComponents.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

namespace {

constexpr int kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

}  // namespace

int LabelMaskPieces(ConstByteMap mask, Int32Map labels) {
    const int w = mask.width, h = mask.height;
    std::fill(labels.data, labels.data + labels.size(), 0);
    int next = 1;
    // Forward: the smallest label among the eight neighbours as they stand, or a new one.
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            if (mask.at(x, y) == 0) continue;
            int label = 0;
            for (int k = 0; k < 8; ++k) {
                const int v = labels.at(x + kNeighbourX[k], y + kNeighbourY[k]);
                if (v != 0 && (label == 0 || v < label)) label = v;
            }
            if (label == 0) label = next++;
            labels.at(x, y) = label;
            for (int k = 0; k < 8; ++k)
                if (mask.at(x + kNeighbourX[k], y + kNeighbourY[k]) != 0)
                    labels.at(x + kNeighbourX[k], y + kNeighbourY[k]) = label;
        }
    }
    // Backward: spread the smallest label among a labelled pixel and its neighbours.
    for (int y = h - 2; y >= 1; --y) {
        for (int x = w - 2; x >= 1; --x) {
            int label = labels.at(x, y);
            if (label == 0) continue;
            for (int k = 0; k < 8; ++k) {
                const int v = labels.at(x + kNeighbourX[k], y + kNeighbourY[k]);
                if (v != 0 && v < label) label = v;
            }
            labels.at(x, y) = label;
            for (int k = 0; k < 8; ++k)
                if (labels.at(x + kNeighbourX[k], y + kNeighbourY[k]) != 0)
                    labels.at(x + kNeighbourX[k], y + kNeighbourY[k]) = label;
        }
    }
    return next - 1;
}

void RemoveSmallComponents(ByteMap mask) {
    const int w = mask.width, h = mask.height;
    std::vector<std::int32_t> labelStore(mask.size());
    const Int32Map labels(labelStore.data(), w, h);
    const int labelCount = LabelMaskPieces(mask, labels);

    // Every label is counted, however many the labelling handed out: the table is sized to
    // the labels of this mask, so no component is dropped for want of a table entry.
    std::vector<std::int64_t> pixelCount(static_cast<std::size_t>(labelCount) + 1, 0);
    for (std::size_t i = 0; i < labelStore.size(); ++i) ++pixelCount[labelStore[i]];
    const auto minimum = static_cast<std::int64_t>(0.02 * w * h);
    pixelCount[0] = 0;  // unreached pixels never survive
    for (std::size_t i = 0; i < labelStore.size(); ++i)
        if (pixelCount[labelStore[i]] <= minimum) mask.data[i] = 0;
}

}  // namespace tavrin
