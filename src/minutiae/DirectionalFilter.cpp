#include "minutiae/DirectionalFilter.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "minutiae/BinariseRidges.h"
#include "minutiae/DirectionalKernels.h"

namespace tavrin {
namespace {

constexpr int kFrame = 8;
constexpr int kDelayRows = kFilterMaxReach + 1;  // rows held back before writing
constexpr int kNoKernel = -1;
constexpr int kLanes = 8;                        // pixels evaluated together

// A kernel as terms for one row stride: pairs of taps of equal weight (point-symmetric
// partners, summed before multiplying) and single taps, each list padded to an even length
// with zero-weight terms so that terms go two at a time.
struct KernelPlan {
    int pairs = 0, singles = 0;
    std::ptrdiff_t pairA[42], pairB[42], single[82];
    std::int32_t pairWeight[42], singleWeight[82];
    std::int32_t pairWords[21], singleWords[41];  // two 16-bit weights per word, for the vector path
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
                plan.pairA[plan.pairs] = o;
                plan.pairB[plan.pairs] = -o;
                plan.pairWeight[plan.pairs++] = w;
            } else {
                plan.single[plan.singles] = o;
                plan.singleWeight[plan.singles++] = w;
            }
        }
    if (plan.pairs % 2) {
        plan.pairA[plan.pairs] = plan.pairB[plan.pairs] = 0;
        plan.pairWeight[plan.pairs++] = 0;
    }
    if (plan.singles % 2) {
        plan.single[plan.singles] = 0;
        plan.singleWeight[plan.singles++] = 0;
    }
    auto word = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) & 0xFFFFu));
    };
    for (int i = 0; i < plan.pairs; i += 2) plan.pairWords[i / 2] = word(plan.pairWeight[i], plan.pairWeight[i + 1]);
    for (int i = 0; i < plan.singles; i += 2) plan.singleWords[i / 2] = word(plan.singleWeight[i], plan.singleWeight[i + 1]);
    return plan;
}

// Responses of the pixels p[0] .. p[7] (32-bit sums of weight times grey value).
inline void Respond(const KernelPlan &k, const std::uint8_t *p, std::int32_t out[kLanes]) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](std::ptrdiff_t o) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + o)), zero);
    };
    __m128i lo = zero, hi = zero;
    auto accumulate = [&](__m128i a, __m128i b, __m128i w) {
        lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    };
    for (int i = 0; i < k.pairs; i += 2)
        accumulate(_mm_add_epi16(load(k.pairA[i]), load(k.pairB[i])),
                   _mm_add_epi16(load(k.pairA[i + 1]), load(k.pairB[i + 1])), _mm_set1_epi32(k.pairWords[i / 2]));
    for (int i = 0; i < k.singles; i += 2)
        accumulate(load(k.single[i]), load(k.single[i + 1]), _mm_set1_epi32(k.singleWords[i / 2]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), hi);
#else
    for (int j = 0; j < kLanes; ++j) {
        const std::uint8_t *q = p + j;
        std::int32_t r = 0;
        for (int i = 0; i < k.pairs; ++i) r += k.pairWeight[i] * (q[k.pairA[i]] + q[k.pairB[i]]);
        for (int i = 0; i < k.singles; ++i) r += k.singleWeight[i] * q[k.single[i]];
        out[j] = r;
    }
#endif
}

// One pixel (the columns that do not fill a group of eight).
inline int RespondOne(const KernelPlan &k, const std::uint8_t *q) {
    std::int32_t r = 0;
    for (int i = 0; i < k.pairs; ++i) r += k.pairWeight[i] * (q[k.pairA[i]] + q[k.pairB[i]]);
    for (int i = 0; i < k.singles; ++i) r += k.singleWeight[i] * q[k.single[i]];
    return r;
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
                Respond(kernels[k], line + x, response);
                for (int j = 0; j < kLanes; ++j)
                    if ((pending >> j & 1u) && lane[j] == k) {
                        out[x + j] = response[j] > kernels[k].threshold ? kValleyPixel : kRidgePixel;
                        pending &= ~(1u << j);
                    }
            }
        }
        for (; x < w - kFrame; ++x) {
            const int k = kernelOfColumn[x];
            out[x] = k == kNoKernel || RespondOne(kernels[k], line + x) > kernels[k].threshold ? kValleyPixel : kRidgePixel;
        }
        // Row y - 4 is read by no later response.
        const int done = y - kFilterMaxReach;
        if (done >= kFrame) std::copy_n(lines.data() + static_cast<std::size_t>(done % kDelayRows) * w, w, image.row(done));
    }
    for (int y = std::max(kFrame, h - kFrame - kFilterMaxReach); y < h - kFrame; ++y)
        std::copy_n(lines.data() + static_cast<std::size_t>(y % kDelayRows) * w, w, image.row(y));
}

}  // namespace tavrin
