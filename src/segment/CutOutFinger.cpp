#include "segment/CutOutFinger.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "segment/FingertipWindow.h"
#include "segment/ReduceByFive.h"
#include "segment/UprightGeometry.h"
#include "segment/UprightView.h"

namespace tavrin {

namespace {

// 0.9 v truncated, for every grey value, worked out once in the same double arithmetic.
struct DarkerTable {
    std::uint8_t value[256];
    DarkerTable() {
        for (int v = 0; v < 256; ++v) value[v] = static_cast<std::uint8_t>(0.9 * v);
    }
};

}  // namespace

void DarkenFinger(ByteMap image) {
    std::int64_t sum = 0, count = 0;
    const std::size_t n = image.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: the non-white ones and their sum, by sums of absolute
    // differences against zero. Each row of partial sums stays far below 2^63.
    {
        const __m128i white = _mm_set1_epi8(static_cast<char>(255)), one = _mm_set1_epi8(1);
        __m128i total = _mm_setzero_si128(), pixels = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(image.data + i));
            const __m128i grey = _mm_andnot_si128(_mm_cmpeq_epi8(v, white), _mm_set1_epi8(-1));
            total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(v, grey), _mm_setzero_si128()));
            pixels = _mm_add_epi64(pixels, _mm_sad_epu8(_mm_and_si128(grey, one), _mm_setzero_si128()));
        }
        alignas(16) std::int64_t t[2], p[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(t), total);
        _mm_store_si128(reinterpret_cast<__m128i *>(p), pixels);
        sum = t[0] + t[1];
        count = p[0] + p[1];
    }
#endif
    for (; i < n; ++i) {
        if (image.data[i] < 255) {
            sum += image.data[i];
            ++count;
        }
    }
    const std::int64_t mean = sum / (count + 1);
    static const DarkerTable darker;
    for (i = 0; i < n; ++i) {
        const std::uint8_t v = image.data[i];
        if (v < 255 && v < mean) image.data[i] = darker.value[v];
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
