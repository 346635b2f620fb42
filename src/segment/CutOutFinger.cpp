#include "segment/CutOutFinger.h"

#include <algorithm>
#include <vector>

#include "segment/FingertipWindow.h"
#include "segment/ReduceByFive.h"
#include "segment/UprightGeometry.h"
#include "segment/UprightView.h"

namespace tavrin {

void DarkenFinger(ByteMap image) {
    std::int64_t sum = 0, count = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        if (image.data[i] < 255) {
            sum += image.data[i];
            ++count;
        }
    }
    const std::int64_t mean = sum / (count + 1);
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::uint8_t v = image.data[i];
        if (v < 255 && v < mean) image.data[i] = static_cast<std::uint8_t>(0.9 * v);
    }
}

void CutOutFinger(const CutOutInput &in, int finger, const RegionRecord &record, ByteMap out,
                  std::int32_t placement[8], ByteMap upright) {
    const int rw = in.reduced.width, rh = in.reduced.height;
    const int windowWidth = ReducedSize(out.width), windowHeight = ReducedSize(out.height);

    std::vector<std::uint8_t> viewStore;
    if (upright.empty()) {
        viewStore.resize(in.reduced.size());
        upright = ByteMap(viewStore.data(), rw, rh);
    }
    UprightView(in.reduced, in.fingerMap, finger, record, upright);
    const FingertipWindow window = FindFingertipWindow(upright, windowWidth, windowHeight);

    // Window corners back into the reduced image, then to crop pixels.
    const UprightRotation rotation(record.Angle);
    const int cornerX[4] = {window.left, window.right, window.left, window.right};
    const int cornerY[4] = {window.top, window.top, window.bottom, window.bottom};
    for (int k = 0; k < 4; ++k) {
        float row, col;
        rotation.Map(static_cast<float>(cornerX[k] - rw / 2), static_cast<float>(cornerY[k] - rh / 2), record.MeanRow,
                     record.MeanCol, row, col);
        placement[2 * k] = static_cast<std::int32_t>(col) * kReductionScale;
        placement[2 * k + 1] = static_cast<std::int32_t>(row) * kReductionScale;
    }

    // Sample the window from the crop; only pixels on this finger are taken.
    const float centreRow = static_cast<float>(placement[3] + placement[5]) * 0.5f;
    const float centreCol = static_cast<float>(placement[2] + placement[4]) * 0.5f;
    const int cw = in.crop.width, ch = in.crop.height;
    std::fill(out.data, out.data + out.size(), std::uint8_t{255});
    for (int r = 0; r < out.height; ++r) {
        std::uint8_t *dst = out.row(r);
        for (int c = 0; c < out.width; ++c) {
            float row, col;
            rotation.Map(static_cast<float>(c - out.width / 2), static_cast<float>(r - out.height / 2), centreRow,
                         centreCol, row, col);
            if (!InsideSampling(row, ch) || !InsideSampling(col, cw)) continue;
            const int mapRow = static_cast<int>(row) / kReductionScale, mapCol = static_cast<int>(col) / kReductionScale;
            if (in.fingerMap.at(mapCol, mapRow) != finger) continue;
            dst[c] = static_cast<std::uint8_t>(SampleBilinear(in.crop, row, col));
        }
    }
    DarkenFinger(out);

    for (int k = 0; k < 4; ++k) {
        placement[2 * k] += in.box.left;
        placement[2 * k + 1] += in.box.top;
    }
}

}  // namespace tavrin
