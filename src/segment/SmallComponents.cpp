#include "segment/SmallComponents.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

namespace {

// The eight neighbours of x in three rows (above, own, below), as (row, column offset).
constexpr int kNeighbourRow[8] = {0, 0, 0, 1, 1, 2, 2, 2};
constexpr int kNeighbourColumn[8] = {-1, 0, 1, -1, 1, -1, 0, 1};

// Label minus 1 as unsigned: 0 (no label) becomes the largest value, so the least of these
// is the least label present, or the largest value when there is none.
inline std::uint32_t Shifted(std::int32_t label) { return static_cast<std::uint32_t>(label) - 1u; }

}  // namespace

int LabelMaskPieces(ConstByteMap mask, Int32Map labels) {
    const int w = mask.width, h = mask.height;
    std::fill(labels.data, labels.data + labels.size(), 0);
    int next = 1;
    // Forward: the smallest label among the eight neighbours as they stand, or a new one.
    for (int y = 1; y < h - 1; ++y) {
        const std::uint8_t *m[3] = {mask.row(y - 1), mask.row(y), mask.row(y + 1)};
        std::int32_t *l[3] = {labels.row(y - 1), labels.row(y), labels.row(y + 1)};
        for (int x = 1; x < w - 1; ++x) {
            if (m[1][x] == 0) continue;
            std::uint32_t least = Shifted(0);
            for (int k = 0; k < 8; ++k) least = std::min(least, Shifted(l[kNeighbourRow[k]][x + kNeighbourColumn[k]]));
            const std::int32_t label = least == Shifted(0) ? next++ : static_cast<std::int32_t>(least + 1u);
            l[1][x] = label;
            for (int k = 0; k < 8; ++k) {
                std::int32_t &v = l[kNeighbourRow[k]][x + kNeighbourColumn[k]];
                v = m[kNeighbourRow[k]][x + kNeighbourColumn[k]] != 0 ? label : v;
            }
        }
    }
    // Backward: spread the smallest label among a labelled pixel and its neighbours.
    for (int y = h - 2; y >= 1; --y) {
        std::int32_t *l[3] = {labels.row(y - 1), labels.row(y), labels.row(y + 1)};
        for (int x = w - 2; x >= 1; --x) {
            if (l[1][x] == 0) continue;
            std::uint32_t least = Shifted(l[1][x]);
            for (int k = 0; k < 8; ++k) least = std::min(least, Shifted(l[kNeighbourRow[k]][x + kNeighbourColumn[k]]));
            const std::int32_t label = static_cast<std::int32_t>(least + 1u);
            l[1][x] = label;
            for (int k = 0; k < 8; ++k) {
                std::int32_t &v = l[kNeighbourRow[k]][x + kNeighbourColumn[k]];
                v = v != 0 ? label : 0;
            }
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
