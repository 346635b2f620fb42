/*
 * Computes a box mean in which the work per pixel does not grow with the radius. One running sum
 * per column covers the rows of the current window; moving down a row adds the entering row and
 * subtracts the leaving one. A second running sum then slides across these column sums. At the
 * borders the window is clipped and the sum is divided by the number of pixels really covered,
 * with fractions dropped.
 */
#include "extract/BoxMean.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "extract/ExactDivide.h"

namespace tavrin {

void BoxMean(ConstByteMap source, ByteMap destination, int radius) {
    if (source.empty() || destination.width != source.width || destination.height != source.height) return;
    const int w = source.width;
    const int h = source.height;
    const int r = std::max(radius, 0);

    // When filtering in place, the result is collected aside and copied at the end.
    std::vector<std::uint8_t> aside;
    std::uint8_t *out = destination.data;
    if (destination.data == source.data) {
        aside.resize(source.size());
        out = aside.data();
    }

    std::vector<std::uint32_t> column(static_cast<std::size_t>(w), 0);
    auto addRow = [&](int y) {
        const std::uint8_t *p = source.row(y);
        for (int x = 0; x < w; ++x) column[x] += p[x];
    };
    auto removeRow = [&](int y) {
        const std::uint8_t *p = source.row(y);
        for (int x = 0; x < w; ++x) column[x] -= p[x];
    };
    // Prepares the window of row 0, which reaches from row 0 to row r or to the last row of a
    // short image.
    for (int y = 0; y <= std::min(r, h - 1); ++y) addRow(y);

    const std::uint64_t side = 2ULL * r + 1;
    // The interior of a row divides by a constant count through a reciprocal.
    const bool fast = ExactDivider::Exact(side * side * 255, side * side);
    // The interior holds the columns whose window has its full width. With w = 10 and r = 2 it is
    // 2 to 7; with w = 5 and r = 4 it is empty and clippedMean handles the whole row.
    const int interiorBegin = std::min(r, w);
    const int interiorEnd = std::max(interiorBegin, w - r);
    std::vector<std::uint32_t> windowSum(static_cast<std::size_t>(w));

    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            const bool enters = y + r < h, leaves = y - r - 1 >= 0;
            if (enters && leaves) {
                const std::uint8_t *in = source.row(y + r);
                const std::uint8_t *gone = source.row(y - r - 1);
                // The difference may wrap below zero, but unsigned addition wraps back, so the
                // column sum comes out right.
                for (int x = 0; x < w; ++x) column[x] += static_cast<std::uint32_t>(in[x]) - gone[x];
            } else if (enters) {
                addRow(y + r);
            } else if (leaves) {
                removeRow(y - r - 1);
            }
        }
        // With h = 10 and r = 2, row 0 covers 3 rows, row 1 covers 4 and row 2 the full 5.
        const std::uint32_t rows = static_cast<std::uint32_t>(std::min(h - 1, y + r) - std::max(0, y - r) + 1);
        std::uint8_t *o = out + static_cast<std::ptrdiff_t>(y) * w;

        // Sums of the column sums over columns x - r .. x + r, clipped: columns enter on the
        // left part, enter and leave in the middle, only leave on the right part.
        std::uint32_t sum = 0;
        const int firstEnd = std::min(r, w - 1);
        for (int x = 0; x <= firstEnd; ++x) sum += column[x];
        windowSum[0] = sum;
        // With w = 10 and r = 2, growEnd is 3 and slideEnd is 8: x = 1 and 2 only gain a column, 3
        // to 7 gain one and lose one, 8 and 9 only lose one.
        const int growEnd = std::min(r + 1, w);       // x < growEnd: nothing leaves yet
        const int slideEnd = std::max(growEnd, w - r);  // x < slideEnd: x + r < w
        int x = 1;
        for (; x < growEnd; ++x) {
            if (x + r < w) sum += column[x + r];
            windowSum[x] = sum;
        }
        for (; x < slideEnd; ++x) {
            sum += column[x + r] - column[x - r - 1];
            windowSum[x] = sum;
        }
        for (; x < w; ++x) {
            sum -= column[x - r - 1];
            windowSum[x] = sum;
        }
        auto clippedMean = [&](int x) {
            const std::uint32_t cols = static_cast<std::uint32_t>(std::min(w - 1, x + r) - std::max(0, x - r) + 1);
            return static_cast<std::uint8_t>(windowSum[x] / (rows * cols));
        };
        for (int x = 0; x < interiorBegin; ++x) o[x] = clippedMean(x);
        if (fast) {
            const std::uint32_t m = ExactDivider(rows * static_cast<std::uint32_t>(side)).multiplier();
            // A count of 1 occurs only with radius 0. It is copied directly, since the reciprocal
            // of 1 scaled by 2^32 would not fit in 32 bits.
            if (rows * side == 1) {
                for (int x = interiorBegin; x < interiorEnd; ++x) o[x] = static_cast<std::uint8_t>(windowSum[x]);
            } else {
                for (int x = interiorBegin; x < interiorEnd; ++x) o[x] = static_cast<std::uint8_t>((std::uint64_t{windowSum[x]} * m) >> 32);
            }
        } else {
            for (int x = interiorBegin; x < interiorEnd; ++x) o[x] = clippedMean(x);
        }
        for (int x = interiorEnd; x < w; ++x) o[x] = clippedMean(x);
    }
    if (!aside.empty()) std::copy(aside.begin(), aside.end(), destination.data);
}

}  // namespace tavrin
