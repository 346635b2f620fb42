#include "minutiae/DirectionalFilter.h"

#include <algorithm>
#include <cstddef>

#include "common/ScratchArena.h"
#include "common/WeightedSum.h"
#include "common/WideVectors.h"

#include "minutiae/BinariseRidges.h"
#include "minutiae/DirectionalKernels.h"

namespace tavrin {
namespace {

constexpr int kFrame = 8;
constexpr int kDelayRows = kFilterMaxReach + 1;  // rows held back before writing
constexpr std::uint8_t kNoKernel = 0xFF;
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

#if TAVRIN_HAS_WIDE
// Bytes of sixteen 32-bit lanes (0 or -1), pixels 0..7 in a and 8..15 in b, in order.
TAVRIN_WIDE inline __m128i LaneBytes(__m256i a, __m256i b) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
    return _mm_packs_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

static_assert(kRidgePixel == 0, "a ridge response is the cleared byte");

// Sixteen pixels with the kernels of their cells, cell[0] .. cell[7] (two pixels each,
// kNoKernel: valley), at p[0] .. p[15]; `pending` has a bit for every pixel with a kernel.
TAVRIN_WIDE void FilterSixteenWide(const KernelPlan *kernels, const std::uint8_t *cell, unsigned pending, const std::uint8_t *p,
                                   std::uint8_t *out) {
    const __m128i cells = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cell));
    const __m128i lanes = _mm_unpacklo_epi8(cells, cells);
    __m128i result = _mm_set1_epi8(static_cast<char>(kValleyPixel));
    while (pending) {
        const int k = cell[__builtin_ctz(pending) >> 1];
        const __m128i select = _mm_cmpeq_epi8(lanes, _mm_set1_epi8(static_cast<char>(k)));
        pending &= ~static_cast<unsigned>(_mm_movemask_epi8(select));
        __m256i first, second;
        WeightedSums16Wide(kernels[k].terms, p, first, second);
        const __m256i threshold = _mm256_set1_epi32(kernels[k].threshold);
        const __m128i valley = LaneBytes(_mm256_cmpgt_epi32(first, threshold), _mm256_cmpgt_epi32(second, threshold));
        const __m128i value = _mm_and_si128(valley, _mm_set1_epi8(static_cast<char>(kValleyPixel)));  // else ridge (0)
        result = _mm_blendv_epi8(result, value, select);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), result);
}

#endif

}  // namespace

void DirectionalFilter(ByteMap image, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod) {
    DirectionalFilter(image, pixelOrientation, blockRidgePeriod, PreferredVectorForm());
}

void DirectionalFilter(ByteMap image, ConstByteMap pixelOrientation, ConstByteMap blockRidgePeriod, VectorForm form,
                       ScratchArena *scratch) {
    if (image.empty()) return;
    const int w = image.width, h = image.height;
    if (h < 2 * kFrame + 1) return;  // no filtered row

    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();  // sixteen pixels at a time
    const ScratchScope scope(scratch);
    ScratchBuffer<KernelPlan> kernels(scratch, kFilterSizes * kFilterClasses);
    for (int sz = 0; sz < kFilterSizes; ++sz)
        for (int d = 0; d < kFilterClasses; ++d)
            kernels[sz * kFilterClasses + d] = Plan(FilterKernel(sz, d), FilterThreshold(sz, d), w);

    // Kernel of every cell of the current row, from the orientation of the 2 x 2 cell and the
    // period of its block. A cell outside the orientation map counts as no direction, a block
    // outside the period map as period 0.
    ScratchBuffer<std::uint8_t> kernelOfCell(scratch, static_cast<std::size_t>(w) / 2 + 8, kNoKernel);
    // kernelOfCode[size][code]: the kernel of an orientation code with a kernel size.
    std::uint8_t kernelOfCode[kFilterSizes][256];
    for (int sz = 0; sz < kFilterSizes; ++sz)
        for (int o = 0; o < 256; ++o)
            kernelOfCode[sz][o] = o > 120 ? kNoKernel : static_cast<std::uint8_t>(sz * kFilterClasses + FilterClassOfCode(o));
    std::uint8_t sizeOfPeriod[256];
    for (int p = 0; p < 256; ++p) sizeOfPeriod[p] = static_cast<std::uint8_t>(FilterSizeForPeriod(p));
    ScratchBuffer<std::uint8_t> lines(scratch, static_cast<std::size_t>(kDelayRows) * w, 0);

    for (int y = kFrame; y < h - kFrame; ++y) {
        std::uint8_t *out = lines.data() + static_cast<std::size_t>(y % kDelayRows) * w;
        std::fill_n(out, w, kRidgePixel);
        // The kernels change only with the row of orientation cells, every second row.
        if (y == kFrame || (y & 1) == 0) {
            const int halfRow = y >> 1, blockRow = y / 8;
            const std::uint8_t *codes = halfRow < pixelOrientation.height ? pixelOrientation.row(halfRow) : nullptr;
            const std::uint8_t *periods = blockRow < blockRidgePeriod.height ? blockRidgePeriod.row(blockRow) : nullptr;
            // Columns before cellEnd have their cell in the map, before blockEnd their block;
            // one block (four cells) at a time, the frame being a whole block.
            static_assert(kFrame % 8 == 0);
            const int cellEnd = codes ? 2 * pixelOrientation.width : 0;
            const int blockEnd = periods ? 8 * blockRidgePeriod.width : 0;
            for (int x = kFrame; x < w - kFrame; x += 8) {
                const std::uint8_t *kernelOf = kernelOfCode[sizeOfPeriod[x < blockEnd ? periods[x >> 3] : 0]];
                if (x + 8 <= std::min(w - kFrame, cellEnd)) {  // four cells, all in the map
                    for (int c = x >> 1; c < (x >> 1) + 4; ++c) kernelOfCell[c] = kernelOf[codes[c]];
                    continue;
                }
                for (int xx = x; xx < std::min(x + 8, w - kFrame); xx += 2)
                    kernelOfCell[xx >> 1] = xx < cellEnd ? kernelOf[codes[xx >> 1]] : kNoKernel;
            }
        }
        const std::uint8_t *line = image.row(y);
        int x = kFrame;
#if TAVRIN_HAS_WIDE
        if (wide)
            for (; x + 2 * kLanes <= w - kFrame; x += 2 * kLanes) {
                const std::uint8_t *cell = kernelOfCell.data() + (x >> 1);
                const __m128i cells = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cell));
                const __m128i none = _mm_cmpeq_epi8(_mm_unpacklo_epi8(cells, cells), _mm_set1_epi8(static_cast<char>(kNoKernel)));
                const unsigned pending = ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu;  // two pixels per cell
                if (pending == 0)  // no direction anywhere: valley
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_set1_epi8(static_cast<char>(kValleyPixel)));
                else
                    FilterSixteenWide(kernels.data(), cell, pending, line + x, out + x);
            }
#endif
        // Groups of eight pixels: each kernel that occurs in the group is evaluated once for
        // all eight, and every pixel takes the response of its own kernel.
        for (; x + kLanes <= w - kFrame; x += kLanes) {
            const std::uint8_t *cell = kernelOfCell.data() + (x >> 1);
            auto lane = [cell](int j) { return cell[j >> 1]; };
            unsigned pending = (1u << kLanes) - 1;
            for (int j = 0; j < kLanes; ++j)
                if (lane(j) == kNoKernel) {
                    out[x + j] = kValleyPixel;
                    pending &= ~(1u << j);
                }
            while (pending) {
                const int k = lane(__builtin_ctz(pending));
                std::int32_t response[kLanes];
                WeightedSums8(kernels[k].terms, line + x, response);
                for (int j = 0; j < kLanes; ++j)
                    if ((pending >> j & 1u) && lane(j) == k) {
                        out[x + j] = response[j] > kernels[k].threshold ? kValleyPixel : kRidgePixel;
                        pending &= ~(1u << j);
                    }
            }
        }
        for (; x < w - kFrame; ++x) {
            const int k = kernelOfCell[x >> 1];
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
