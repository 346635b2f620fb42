/*
 * Locates the singular points of a fingerprint from its pixel directions and reliabilities.
 * Directions are first reduced to smoothed coarse blocks, and unreliable or directionless blocks
 * become background. Voting and a largest-component pass turn these flags into one fingerprint
 * area, whose centre and top give the place where a core is expected. Candidates are then listed
 * on the blocks, refined on the pixel map and narrowed down to the final record.
 */
#include "extract/FindSingularPoints.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/EstimateCoarseBlockDirection.h"
#include "extract/LabelComponents.h"
#include "extract/ListCandidateBlocks.h"
#include "extract/OrientationTables.h"
#include "extract/RefineCandidates.h"
#include "extract/SelectSingularPoints.h"
#include "extract/SmoothBlockDirection.h"

namespace tavrin {
namespace {

// Reliability runs from 0 (clear) to 255 (unusable); a block is masked when its mean lies above
// this limit, so a mean of 196 still passes.
constexpr int kUnreliableMean = 196;

// Mean reliability of every coarse block over its pixels inside the map.
void MeanBlockReliability(ConstByteMap reliability, ByteMap mean) {
    for (int by = 0; by < mean.height; ++by) {
        for (int bx = 0; bx < mean.width; ++bx) {
            // Partial blocks at the right and bottom are averaged over the pixels they really
            // have. With width 100 the last of 13 columns covers x = 96..99, so a block of full
            // height divides by 32, not 64.
            const int y1 = std::min(8 * by + 8, reliability.height), x1 = std::min(8 * bx + 8, reliability.width);
            int sum = 0, n = 0;
            for (int y = 8 * by; y < y1; ++y) {
                const std::uint8_t *r = reliability.row(y);
                for (int x = 8 * bx; x < x1; ++x, ++n) sum += r[x];
            }
            // The division truncates, so an average of 196.9 is stored as 196 and stays under the
            // limit. A block without pixels counts as unusable.
            mean.at(bx, by) = static_cast<std::uint8_t>(n ? sum / n : 255);
        }
    }
}

// One 5 x 5 vote on the background flags (clipped): background when more than half the
// window is background. The window counts are sums of clipped 5-entry row sums.
void VoteBackground(std::uint8_t *flags, int w, int h, ScratchArena *scratch) {
    const ScratchScope scope(scratch);
    // The row sums are finished for the whole map before any flag is rewritten, so every vote sees
    // the flags as they came in.
    ScratchBuffer<std::uint8_t> across(scratch, static_cast<std::size_t>(w) * h);  // row sums of 5, at most 5
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *f = flags + static_cast<std::size_t>(y) * w;
        std::uint8_t *a = across.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int nx = std::max(x - 2, 0); nx <= std::min(x + 2, w - 1); ++nx) sum += f[nx];
            a[x] = static_cast<std::uint8_t>(sum);
        }
    }
    for (int y = 0; y < h; ++y) {
        const int y0 = std::max(y - 2, 0), y1 = std::min(y + 2, h - 1);
        for (int x = 0; x < w; ++x) {
            int sum = 0;
            for (int ny = y0; ny <= y1; ++ny) sum += across[static_cast<std::size_t>(ny) * w + x];
            // The threshold follows the clipped window. Inside the map n is 25 and 13 background
            // blocks are needed; in a corner it is 9 and 5 are needed. An exact half stays
            // foreground.
            const int n = (y1 - y0 + 1) * (std::min(x + 2, w - 1) - std::max(x - 2, 0) + 1);
            flags[static_cast<std::size_t>(y) * w + x] = sum > n / 2 ? 1 : 0;
        }
    }
}

// Keeps only the largest 8-connected foreground component (the earliest label among equals).
void KeepLargestComponent(std::uint8_t *flags, int w, int h, ScratchArena *scratch) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::int32_t> labels(scratch, n);
    const int next = LabelComponents(Int32Map(labels.data(), w, h), ConstByteMap(flags, w, h));
    ScratchBuffer<int> sizes(scratch, static_cast<std::size_t>(std::max(next, 1)), 0);
    for (const std::int32_t l : labels)
        if (l > 0 && l < next) ++sizes[static_cast<std::size_t>(l)];
    int keep = 0;
    // The strict comparison lets the earlier label win a tie: sizes 5, 9, 9 for labels 1 to 3 keep
    // label 2. With no foreground at all, keep stays 0 and every block becomes background.
    for (int l = 1; l < next; ++l)
        if (keep == 0 ? sizes[l] > 0 : sizes[l] > sizes[keep]) keep = l;
    for (std::size_t i = 0; i < n; ++i) flags[i] = (keep != 0 && labels[i] == keep) ? 0 : 1;
}

}  // namespace

int FindSingularPoints(ConstByteMap orientation, ConstByteMap reliability, SingularPoints &record,
                       SingularSearchMaps *maps, ScratchArena *scratch) {
    // Cleared before the checks, so a failing call leaves no points from an earlier image.
    record = SingularPoints{};
    if (orientation.empty() || reliability.width != orientation.width || reliability.height != orientation.height)
        return -1;
    const int columns = (orientation.width + 7) / 8;
    const int rows = (orientation.height + 7) / 8;
    const std::size_t blocks = static_cast<std::size_t>(columns) * rows;

    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> coarse(scratch, blocks), mean(scratch, blocks), background(scratch, blocks);
    ByteMap coarseMap(coarse.data(), columns, rows), meanMap(mean.data(), columns, rows);
    EstimateCoarseBlockDirection(orientation, coarseMap);
    // Smoothing runs before the reliability marks are set below, so those marks have no influence
    // on the smoothed directions.
    SmoothBlockDirection(coarseMap, BlockSmoothingRule::kExtractor, scratch);
    MeanBlockReliability(reliability, meanMap);
    for (std::size_t i = 0; i < blocks; ++i) {
        if (mean[i] > kUnreliableMean) coarse[i] |= kMaskedBit;
        // Blocks without a direction (127) and blocks with bit 7 set both lie above the valid
        // codes, so one comparison catches them.
        background[i] = coarse[i] >= kDirectionCodes ? 1 : 0;
    }
    VoteBackground(background.data(), columns, rows, scratch);
    // The second vote works on the result of the first and evens out the outline further.
    VoteBackground(background.data(), columns, rows, scratch);
    KeepLargestComponent(background.data(), columns, rows, scratch);

    // The fingerprint area, its row gaps closed: bit 7 marks the blocks outside it.
    int blocksInside = 0, columnSum = 0, firstRow = -1;
    for (int y = 0; y < rows; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < columns; ++x) {
            std::uint8_t &c = coarse[static_cast<std::size_t>(y) * columns + x];
            if (background[static_cast<std::size_t>(y) * columns + x]) {
                c |= kMaskedBit;
            } else {
                // The area decides, not the earlier mark: a block masked as unreliable is opened
                // again if the votes brought it inside.
                c &= 0x7F;
                if (first < 0) first = x;
                last = x;
            }
        }
        // With first = 3 and last = 9, columns 4 to 8 are opened. A row without foreground has
        // first = -1 and is skipped.
        for (int x = first + 1; first >= 0 && x < last; ++x) coarse[static_cast<std::size_t>(y) * columns + x] &= 0x7F;
        // Counted after the gap closing, so that the closed blocks also weigh in the centre.
        for (int x = 0; x < columns; ++x) {
            if (coarse[static_cast<std::size_t>(y) * columns + x] & kMaskedBit) continue;
            ++blocksInside;
            columnSum += x;
            if (firstRow < 0) firstRow = y;
        }
    }
    // Copied before the empty-area return, so the caller gets the map even when the search stops
    // there.
    if (maps && maps->coarseDirection.width == columns && maps->coarseDirection.height == rows)
        std::copy(coarse.begin(), coarse.end(), maps->coarseDirection.data);
    // Also keeps the division below from dividing by zero.
    if (blocksInside == 0) return -1;

    // Where a core is expected: the middle column of the area, some way below its top.
    const int centreColumn = (columnSum / blocksInside) * 8 + 4;
    // For firstRow 5 this gives 172. If the map is only 160 high (20 block rows), the row falls
    // back to 156, in the last block row.
    int referenceRow = firstRow * 8 + 132;
    if (referenceRow >= orientation.height) referenceRow = rows * 8 - 4;

    SingularCandidates candidates, points;
    ListCandidateBlocks(coarseMap, candidates, scratch);
    RefineCandidates(orientation, candidates, points);
    SelectSingularPoints(points, meanMap, centreColumn, referenceRow, record);
    // Returned whatever was selected, so whether a point is present must be read from the record.
    return 0;
}

}  // namespace tavrin
