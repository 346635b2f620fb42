/*
 * Turns a half-resolution grey image into a direction code and a reliability value per pixel,
 * writing the reliability over the image itself. The baseline form slides a square window: a
 * source row's directional differences are added to per-column band sums when it enters the window
 * and subtracted when it leaves, and a second running sum moves across those columns. A ring of
 * saved source rows makes the in-place output possible. The last function hands the work to the
 * wide form where that is available.
 */
#include "extract/EstimatePixelOrientation.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/WideVectors.h"
#include "extract/DirectionFromSums.h"
#include "extract/OrientationTables.h"

namespace tavrin {
namespace {

// The four directional difference terms, interleaved per column: along 0, 45, 90, 135 deg.
constexpr int kTerms = 4;

}  // namespace

void EstimatePixelOrientationBaseline(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask,
                                      ScratchArena *scratch) {
    if (image.empty() || orientation.width != image.width || orientation.height != image.height) return;
    const bool masked = !mask.empty();
    if (masked && (mask.width != image.width || mask.height != image.height)) return;
    const int w = image.width;
    const int h = image.height;
    const int r = std::max(radius, 0);

    // Source rows y - r - 2 .. y + r + 1 are needed while output row y is written: the ring
    // keeps them once their place in image holds reliabilities.
    const int ringRows = 2 * r + 4;
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> ring(scratch, static_cast<std::size_t>(ringRows) * w);
    auto source = [&](int y) { return ring.data() + static_cast<std::ptrdiff_t>(y % ringRows) * w; };
    auto keep = [&](int y) { std::copy(image.row(y), image.row(y) + w, source(y)); };

    ScratchBuffer<std::int32_t> column(scratch, static_cast<std::size_t>(kTerms) * w, 0);  // window band sums
    // Adds (sign 1) or removes (sign -1) the terms of source row j to the band sums.
    auto accumulate = [&](int j, int sign) {
        if (j < 1 || j > h - 2) return;  // the outermost rows contribute nothing
        const std::uint8_t *up = source(j - 1);
        const std::uint8_t *c = source(j);
        const std::uint8_t *down = source(j + 1);
        const std::uint8_t *m = masked ? mask.row(j) : nullptr;
        std::int32_t *col = column.data();
        for (int x = 1; x < w - 1; ++x) {
            // The mask is read again when the row is removed, so it must not change during the
            // call; otherwise the subtraction would not cancel the addition.
            if (m && m[x] != 0) continue;
            const int v = c[x];
            // Each term is the sum of two distances of at most 255, so it lies in 0..510.
            const std::int32_t t0 = std::abs(v - c[x - 1]) + std::abs(v - c[x + 1]);
            const std::int32_t t45 = std::abs(v - down[x + 1]) + std::abs(v - up[x - 1]);
            const std::int32_t t90 = std::abs(v - down[x]) + std::abs(v - up[x]);
            const std::int32_t t135 = std::abs(v - down[x - 1]) + std::abs(v - up[x + 1]);
            std::int32_t *s = col + kTerms * x;
            s[0] += sign * t0;
            s[1] += sign * t45;
            s[2] += sign * t90;
            s[3] += sign * t135;
        }
    };

    // Row j reads row j + 1, so one row more is saved than is summed before output row 0.
    for (int y = 0; y <= std::min(r + 1, h - 1); ++y) keep(y);
    for (int j = 0; j <= std::min(r, h - 1); ++j) accumulate(j, 1);

    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h) {
                // Saving comes first because row y + r reads the row below it. With r = 1 the ring
                // has 6 slots: at y = 5, row 7 takes the slot of row 1, and removing row 3 still
                // finds rows 2 to 4.
                if (y + r + 1 < h) keep(y + r + 1);
                accumulate(y + r, 1);
            }
            if (y - r - 1 >= 0) accumulate(y - r - 1, -1);
        }
        // Window sums along the row, clipped at both ends.
        std::int32_t s[kTerms] = {0, 0, 0, 0};
        // At x = 0 the window has no left half. Columns 0 and w - 1 stay zero, since accumulate
        // skips them.
        for (int x = 0; x <= std::min(r, w - 1); ++x)
            for (int k = 0; k < kTerms; ++k) s[k] += column[kTerms * x + k];
        std::uint8_t *code = orientation.row(y);
        std::uint8_t *reliability = image.row(y);
        const std::uint8_t *m = masked ? mask.row(y) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w)
                    for (int k = 0; k < kTerms; ++k) s[k] += column[kTerms * (x + r) + k];
                if (x - r - 1 >= 0)
                    for (int k = 0; k < kTerms; ++k) s[k] -= column[kTerms * (x - r - 1) + k];
            }
            const PixelDirection d = DirectionFromSums(s[0], s[1], s[2], s[3]);
            std::uint8_t out = static_cast<std::uint8_t>(d.code);
            // The old mark must be read before the code is overwritten. A masked pixel still gets
            // a direction from the unmasked pixels around it.
            if ((code[x] & kMaskedBit) != 0 || (m && m[x] != 0)) out |= kMaskedBit;
            code[x] = out;
            // The grey value is lost here; later windows take it from the ring.
            reliability[x] = static_cast<std::uint8_t>(d.reliability);
        }
    }
}

void EstimatePixelOrientation(ByteMap image, ByteMap orientation, int radius, ConstByteMap mask, ScratchArena *scratch) {
    if (WideVectorsAvailable())
        EstimatePixelOrientationWide(image, orientation, radius, mask, scratch);
    else
        EstimatePixelOrientationBaseline(image, orientation, radius, mask, scratch);
}

}  // namespace tavrin
