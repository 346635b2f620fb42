#include "minutiae/DirectionalFilter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/WeightedSum.h"

#include "minutiae/BinariseRidges.h"
#include "minutiae/DirectionalKernels.h"

namespace tavrin {
namespace {

constexpr int kFrame = 8;
constexpr int kDelayRows = kFilterMaxReach + 1;  // rows held back before writing
constexpr int kNoKernel = -1;
constexpr int kLanes = 8;                        // pixels evaluated together

// A kernel as weighted-sum terms for one row stride: pairs of point-symmetric taps of equal
// weight and single taps, with the decision threshold.
struct KernelPlan {
    WeightedSumPlan<42, 82> terms;
    std::int32_t threshold = 0;
};

KernelPlan Plan(const DirectionalKernel &k, int threshold, std::ptrdiff_t stride) {
    KernelPlan plan;
    plan.threshold = threshold;
    bool used[9][9] = {};
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            const int w = k.at(dy, dx);
            if (w == 0 || used[dy + 4][dx + 4]) continue;
            used[dy + 4][dx + 4] = true;
            const std::ptrdiff_t o = dy * stride + dx;
            if ((dy != 0 || dx != 0) && k.at(-dy, -dx) == w && !used[-dy + 4][-dx + 4]) {
                used[-dy + 4][-dx + 4] = true;
                plan.terms.AddPair(o, w);
            } else {
                plan.terms.AddSingle(o, w);
            }
        }
    plan.terms.Finish();
    return plan;
}

}  // namespace

void DirectionalFilter(ByteMap image, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod) {
    if (image.empty()) return;
    const int w = image.width, h = image.height;
    if (h < 2 * kFrame + 1) return;  // no filtered row

    std::vector<KernelPlan> kernels(kFilterSizes * kFilterClasses);
    for (int sz = 0; sz < kFilterSizes; ++sz)
        for (int d = 0; d < kFilterClasses; ++d)
            kernels[sz * kFilterClasses + d] = Plan(FilterKernel(sz, d), FilterThreshold(sz, d), w);

    // Kernel of every column of the current row, from the orientation of its 2 x 2 cell and
    // the period of its block. A cell outside the orientation map counts as no direction, a
    // block outside the period map as period 0.
    std::vector<int> kernelOfColumn(static_cast<std::size_t>(w), kNoKernel);
    int classOfCode[121], sizeOfPeriod[256];
    for (int o = 0; o <= 120; ++o) classOfCode[o] = FilterClassOfCode(o);
    for (int p = 0; p < 256; ++p) sizeOfPeriod[p] = FilterSizeForPeriod(p) * kFilterClasses;
    std::vector<std::uint8_t> lines(static_cast<std::size_t>(kDelayRows) * w);

    for (int y = kFrame; y < h - kFrame; ++y) {
        std::uint8_t *out = lines.data() + static_cast<std::size_t>(y % kDelayRows) * w;
        std::fill_n(out, w, kRidgePixel);
        // The kernels change only with the row of orientation cells, every second row.
        if (y == kFrame || (y & 1) == 0) {
            const int halfRow = y >> 1, blockRow = y / 8;
            const std::uint8_t *codes = halfRow < pixelOrientation.height ? pixelOrientation.row(halfRow) : nullptr;
            const std::uint8_t *periods = blockRow < blockRidgePeriod.height ? blockRidgePeriod.row(blockRow) : nullptr;
            for (int x = kFrame; x < w - kFrame; x += 2) {
                const int cell = x >> 1;
                const int o = codes && cell < pixelOrientation.width ? codes[cell] : 0xFF;
                const int p = periods && x / 8 < blockRidgePeriod.width ? periods[x / 8] : 0;
                const int k = o > 120 ? kNoKernel : sizeOfPeriod[p] + classOfCode[o];
                kernelOfColumn[x] = k;
                if (x + 1 < w) kernelOfColumn[x + 1] = k;
            }
        }
        const std::uint8_t *line = image.row(y);
        int x = kFrame;
        // Groups of eight pixels: each kernel that occurs in the group is evaluated once for
        // all eight, and every pixel takes the response of its own kernel.
        for (; x + kLanes <= w - kFrame; x += kLanes) {
            const int *lane = kernelOfColumn.data() + x;
            unsigned pending = (1u << kLanes) - 1;
            for (int j = 0; j < kLanes; ++j)
                if (lane[j] == kNoKernel) {
                    out[x + j] = kValleyPixel;
                    pending &= ~(1u << j);
                }
            while (pending) {
                const int k = lane[__builtin_ctz(pending)];
                std::int32_t response[kLanes];
                WeightedSums8(kernels[k].terms, line + x, response);
                for (int j = 0; j < kLanes; ++j)
                    if ((pending >> j & 1u) && lane[j] == k) {
                        out[x + j] = response[j] > kernels[k].threshold ? kValleyPixel : kRidgePixel;
                        pending &= ~(1u << j);
                    }
            }
        }
        for (; x < w - kFrame; ++x) {
            const int k = kernelOfColumn[x];
            out[x] = k == kNoKernel || WeightedSum(kernels[k].terms, line + x) > kernels[k].threshold ? kValleyPixel : kRidgePixel;
        }
        // Row y - 4 is read by no later response.
        const int done = y - kFilterMaxReach;
        if (done >= kFrame) std::copy_n(lines.data() + static_cast<std::size_t>(done % kDelayRows) * w, w, image.row(done));
    }
    for (int y = std::max(kFrame, h - kFrame - kFilterMaxReach); y < h - kFrame; ++y)
        std::copy_n(lines.data() + static_cast<std::size_t>(y % kDelayRows) * w, w, image.row(y));
}

}  // namespace tavrin
