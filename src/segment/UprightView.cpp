/*
 * Fills the view by inverse mapping: every view pixel looks up its own source position in the
 * reduced image, so the rotation leaves no holes.
 */
#include "segment/UprightView.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "segment/UprightGeometry.h"

namespace tavrin {

void UprightView(ConstByteMap reduced, ConstByteMap fingerMap, int finger, const RegionRecord &record, ByteMap upright) {
    const int w = reduced.width, h = reduced.height;
    std::vector<std::uint8_t> isolated(reduced.size());
    // Other fingers turn white before sampling, so interpolation at this finger's edge blends with
    // white and not with a neighbour's ridges.
    for (std::size_t i = 0; i < isolated.size(); ++i)
        isolated[i] = fingerMap.data[i] == finger ? reduced.data[i] : std::uint8_t{255};
    const ConstByteMap source(isolated.data(), w, h);

    std::fill(upright.data, upright.data + upright.size(), std::uint8_t{255});
    const UprightRotation rotation(record.Angle);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            float row, col;
            // A zero offset, at view pixel (w / 2, h / 2), lands on (MeanRow, MeanCol).
            rotation.Map(static_cast<float>(c - w / 2), static_cast<float>(r - h / 2), record.MeanRow, record.MeanCol, row, col);
            if (InsideSampling(row, h) && InsideSampling(col, w))
                upright.at(c, r) = static_cast<std::uint8_t>(SampleBilinear(source, row, col));
        }
    }
}

}  // namespace tavrin
