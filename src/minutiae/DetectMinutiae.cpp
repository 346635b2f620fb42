#include "minutiae/DetectMinutiae.h"

#include <algorithm>
#include <bit>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "minutiae/LabelCrossings.h"
#include "minutiae/ReconnectEndings.h"
#include "minutiae/RemoveSpurs.h"
#include "minutiae/ValidateBifurcations.h"

namespace tavrin {

namespace {

// Candidate counts of the blocks, with the selectable blocks (interior, unprocessed, count
// above 0) kept in one bit set per count value, so that the block with the smallest count,
// the first in row-major order on ties, is found without scanning the grid.
class BlockQueue {
public:
    BlockQueue(int columns, int rows, ScratchArena *scratch)
        : columns_(columns), rows_(rows), words_((static_cast<std::size_t>(columns) * rows + 63) / 64),
          counts_(scratch, static_cast<std::size_t>(columns) * rows, 0), processed_(scratch, counts_.size(), 0),
          bits_(scratch, (kMaxCount + 1) * words_, 0), population_(scratch, kMaxCount + 1, 0) {}

    int Count(int c, int r) const { return counts_[Index(c, r)]; }
    void SetCount(int c, int r, int n) {
        const std::size_t i = Index(c, r);
        Unlink(i);
        counts_[i] = static_cast<std::uint8_t>(n);
        Link(i, c, r);
    }
    void MarkProcessed(int c, int r) {
        const std::size_t i = Index(c, r);
        Unlink(i);
        processed_[i] = 1;
    }
    // The next block to process, or false when none is selectable.
    bool Next(int &c, int &r) const {
        for (int n = 1; n <= kMaxCount; ++n) {
            if (population_[n] == 0) continue;
            const std::uint64_t *set = Set(n);
            for (std::size_t w = 0; w < words_; ++w)
                if (set[w] != 0) {
                    const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(set[w]));
                    c = static_cast<int>(i % columns_);
                    r = static_cast<int>(i / columns_);
                    return true;
                }
        }
        return false;
    }

private:
    static constexpr int kMaxCount = 64;  // pixels of one block
    std::size_t Index(int c, int r) const { return static_cast<std::size_t>(r) * columns_ + c; }
    // The bit set of blocks with count n.
    std::uint64_t *Set(int n) { return bits_.data() + static_cast<std::size_t>(n) * words_; }
    const std::uint64_t *Set(int n) const { return bits_.data() + static_cast<std::size_t>(n) * words_; }
    bool Selectable(std::size_t i, int c, int r) const {
        return counts_[i] != 0 && !processed_[i] && c >= 1 && c <= columns_ - 2 && r >= 1 && r <= rows_ - 2;
    }
    void Link(std::size_t i, int c, int r) {
        if (!Selectable(i, c, r)) return;
        Set(counts_[i])[i / 64] |= std::uint64_t{1} << (i % 64);
        ++population_[counts_[i]];
    }
    void Unlink(std::size_t i) {
        const int n = counts_[i];
        if (n == 0) return;
        std::uint64_t &word = Set(n)[i / 64];
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (word & bit) {
            word &= ~bit;
            --population_[n];
        }
    }

    int columns_, rows_;
    std::size_t words_;
    ScratchBuffer<std::uint8_t> counts_, processed_;
    ScratchBuffer<std::uint64_t> bits_;  // kMaxCount + 1 sets of words_ words
    ScratchBuffer<int> population_;
};

// Counts the feature pixels (code above 1) of the rectangle into the blocks, which must have
// been cleared first.
void CountCandidates(ConstByteMap image, BlockQueue &queue, int blockColumns, int blockRows, SkeletonRegion r) {
    const int c0 = r.x0 >> 3, c1 = std::min((r.x1 - 1) >> 3, blockColumns - 1);
    const int r0 = r.y0 >> 3, r1 = std::min((r.y1 - 1) >> 3, blockRows - 1);
    for (int br = r0; br <= r1; ++br)
        for (int bc = c0; bc <= c1; ++bc) {
            const int x0 = std::max(r.x0, 8 * bc), x1 = std::min(r.x1, 8 * bc + 8);
            const int y0 = std::max(r.y0, 8 * br), y1 = std::min(r.y1, 8 * br + 8);
            int n = 0;
            int y = y0;
#if defined(__SSE2__)
            if (x1 - x0 == 8) {
                // Eight pixels of a row at once: 1 where above 1, added up by a sum of absolute
                // differences.
                const __m128i one = _mm_set1_epi8(1);
                __m128i total = _mm_setzero_si128();
                for (; y < y1; ++y) {
                    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(image.row(y) + x0));
                    const __m128i above = _mm_min_epu8(_mm_subs_epu8(v, one), one);
                    total = _mm_add_epi64(total, _mm_sad_epu8(above, _mm_setzero_si128()));
                }
                n = _mm_cvtsi128_si32(total);
            }
#endif
            for (; y < y1; ++y) {
                const std::uint8_t *row = image.row(y);
                for (int x = x0; x < x1; ++x) n += row[x] > 1;
            }
            if (n != 0) queue.SetCount(bc, br, queue.Count(bc, br) + n);
        }
}

}  // namespace

void DetectMinutiae(ByteMap image, int blockColumns, int blockRows, ScratchArena *scratch) {
    const SkeletonRegion area = WorkingArea(image);
    // The skeleton lies inside the working area; a grid larger than the image is cut to it.
    blockColumns = std::min(blockColumns, image.width / 8);
    blockRows = std::min(blockRows, image.height / 8);
    if (area.x1 <= area.x0 || area.y1 <= area.y0 || blockColumns < 3 || blockRows < 3) {
        LabelCrossings(image, area, scratch);
        return;
    }
    LabelCrossings(image, area, scratch);

    const ScratchScope scope(scratch);
    BlockQueue queue(blockColumns, blockRows, scratch);
    CountCandidates(image, queue, blockColumns, blockRows, area);

    int c = 0, r = 0;
    while (queue.Next(c, r)) {
        const SkeletonRegion region{std::max(8, 8 * c), std::max(8, 8 * r), std::min(8 * c + 8, image.width - 8),
                                    std::min(8 * r + 8, image.height - 8)};
        RemoveSpurs(image, region, 14, 6);
        ReconnectEndings(image, region);
        ValidateBifurcations(image, region);
        RemoveSpurs(image, region, 14, 6);
        ReconnectEndings(image, region);
        LabelCrossings(image, {region.x0 - 10, region.y0 - 10, region.x1 + 10, region.y1 + 10}, scratch);
        queue.MarkProcessed(c, r);

        for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, blockRows - 1); ++rr)
            for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, blockColumns - 1); ++cc) queue.SetCount(cc, rr, 0);
        const SkeletonRegion around{std::max(8 * (c - 1), 8), std::max(8 * (r - 1), 8),
                                    std::min(8 * (c + 2), image.width - 8), std::min(8 * (r + 2), image.height - 8)};
        CountCandidates(image, queue, blockColumns, blockRows, around);
    }
}

}  // namespace tavrin
