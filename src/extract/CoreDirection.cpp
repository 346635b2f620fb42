/*
 * Finds the direction in which ridges round a core run most nearly along the radius. Each pixel of
 * a ring round the core is put into one of 240 angular bins, and its deviation from the radial
 * line is added there if small enough. A second pass averages the qualifying bins in a sliding
 * window of seven and keeps the angle with the lowest mean.
 */
#include "extract/CoreDirection.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace tavrin {
namespace {

constexpr int kDegreeSide = 50;
// The ring keeps squared distances 10 to 624: offset (3, 0) gives 9 and is left out, (3, 1) gives
// 10 and counts.
constexpr int kMinSquaredRadius = 10;
constexpr int kMaxSquaredRadius = 624;
constexpr int kBins = 240;

// atan2(row, column) in whole degrees, rounded to nearest; entry (0, 0) is 90.
const std::array<std::uint8_t, kDegreeSide * kDegreeSide> &DegreeTable() {
    // Built on the first call and then shared; a function-local static is initialised once even
    // with concurrent callers.
    static const auto table = [] {
        std::array<std::uint8_t, kDegreeSide * kDegreeSide> t{};
        const double degreesPerRadian = 180.0 / std::acos(-1.0);
        for (int row = 0; row < kDegreeSide; ++row)
            for (int column = 0; column < kDegreeSide; ++column)
                t[row * kDegreeSide + column] = static_cast<std::uint8_t>(
                    std::lround(std::atan2(static_cast<double>(row), static_cast<double>(column)) * degreesPerRadian));
        t[0] = 90;
        return t;
    }();
    return table;
}

// Angle of (dx, dy) in whole degrees: 0 right, 90 down, 180 left, 270 up.
int RadialDegrees(int dx, int dy) {
    int a = std::abs(dx), b = std::abs(dy);
    // Halving both sides roughly keeps their ratio while bringing the index into the table.
    // CoreDirection passes offsets of at most 24, which need no halving.
    while (a >= kDegreeSide || b >= kDegreeSide) {
        a >>= 1;
        b >>= 1;
    }
    const int t = DegreeTable()[b * kDegreeSide + a];
    int alpha;
    if (dx >= 0 && dy >= 0) alpha = t;
    else if (dx < 0 && dy >= 0) alpha = 180 - t;
    else if (dx < 0) alpha = 180 + t;
    else alpha = 360 - t;
    // 360 arises when halving turns a small negative dy into 0: (60, -1) becomes (30, 0), t = 0.
    // It must wrap, or the caller's bin would be 240, past the end.
    return alpha == 360 ? 0 : alpha;
}

}  // namespace

int CoreDirection(ConstByteMap orientation, int coreRow, int coreColumn) {
    std::array<int, kBins> sum{}, count{};
    for (int r = 0; r < orientation.height; ++r) {
        const int dy = r - coreRow;
        if (dy * dy > kMaxSquaredRadius) continue;
        const std::uint8_t *p = orientation.row(r);
        const int c0 = coreColumn - 24 > 0 ? coreColumn - 24 : 0;  // 24 * 24 < 624 < 25 * 25
        const int c1 = coreColumn + 24 < orientation.width - 1 ? coreColumn + 24 : orientation.width - 1;
        for (int c = c0; c <= c1; ++c) {
            const int dx = c - coreColumn;
            const int d2 = dx * dx + dy * dy;
            if (d2 < kMinSquaredRadius || d2 > kMaxSquaredRadius) continue;
            // Straight up is 270 degrees, bin 180; its radial line has code 60, the same as
            // straight down.
            const int a = RadialDegrees(dx, dy) * 240 / 360;  // 0..239
            const int radial = a >= 120 ? a - 120 : a;         // the radial line's orientation code
            const int diff = std::abs((p[c] & 0x7F) - radial);
            if (diff < 30) {
                sum[a] += diff;
                ++count[a];
            }
        }
    }
    int best = 60, bestCost = 0;
    bool found = false;
    for (int a = 0; a < kBins; ++a) {
        int total = 0, used = 0;
        for (int k = -3; k <= 3; ++k) {
            const int bin = (a + k + kBins) % kBins;
            // A bin needs at least 4 pixels and a summed deviation of at least 31 to take part.
            if (count[bin] > 3 && sum[bin] > 30) {
                total += sum[bin];
                ++used;
            }
        }
        if (used == 0) continue;
        // Bin sums are averaged over the qualifying bins, not over pixels: sums 40 and 50 with
        // five bins unfit cost 45.
        const int cost = total / used;
        // The strict comparison keeps the lowest angle among equal costs.
        if (!found || cost < bestCost) {
            found = true;
            best = a;
            bestCost = cost;
        }
    }
    return best;
}

}  // namespace tavrin
