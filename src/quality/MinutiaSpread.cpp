/*
 * Rates how thinly minutiae are spread, from their positions in a feature template. For each
 * minutia the neighbours are counted by distance class, and the result averages two percentages of
 * minutiae with few close neighbours, so crowded sets score low.
 */
#include "quality/MinutiaSpread.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "template/FeatureTemplate.h"

namespace tavrin {
namespace {

constexpr int kClasses = 6;     // distance classes of 5 pixels: closer than 5, 10, .. 30
constexpr int kCountCap = 10;

// Table distance with the multiplier of the larger side: k = max(|dy| / 150, |dx| / 150) + 1,
// d = table(|dx| / k, |dy| / k) * k.
int SpreadDistance(int dx, int dy) {
    const int ax = std::abs(dx), ay = std::abs(dy);
    // Keeps both table indices below the side: with a side of 150, dx = 200 and dy = 40 give k =
    // 2, and entry (100, 20) is doubled.
    const int k = std::max(ay / kLookupSide + 1, ax / kLookupSide + 1);
    return DistanceTable()[(ax / k) * kLookupSide + ay / k] * k;
}

}  // namespace

std::vector<MinutiaPosition> DecodeMinutiaPositions(const std::uint8_t *featureTemplate) {
    std::vector<MinutiaPosition> positions;
    // An unusable template yields an empty list, which MinutiaSpread rates 0.
    if (featureTemplate == nullptr || !LayoutHoldsCount(featureTemplate)) return positions;
    const int n = featureTemplate[kOffCount];
    const int capacity = featureTemplate[kOffCapacity];
    const int halfWidth = ReadU16LE(featureTemplate + kOffHalfWidth);
    const int halfHeight = ReadU16LE(featureTemplate + kOffHalfHeight);
    positions.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Minutia m = DecodeMinutia(featureTemplate + MinutiaOffset(i, capacity));
        positions.push_back({m.x + halfWidth, m.y + halfHeight});
    }
    return positions;
}

int MinutiaSpread(const std::vector<MinutiaPosition> &positions) {
    const int n = static_cast<int>(positions.size());
    if (n < 10) return 3 * n;
    // histogram[c][v]: minutiae with v neighbours (cumulative, capped) in class c.
    std::array<std::array<int, kCountCap + 1>, kClasses> histogram{};
    for (int i = 0; i < n; ++i) {
        std::array<int, kClasses> counts{};
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const int d = SpreadDistance(positions[j].x - positions[i].x, positions[j].y - positions[i].y);
            if (d < 5 * kClasses) ++counts[d / 5];
        }
        int cumulative = 0;
        for (int c = 0; c < kClasses; ++c) {
            // Class c thus counts all neighbours closer than 5 * (c + 1) pixels; the cap keeps the
            // index inside the histogram.
            cumulative += counts[c];
            ++histogram[c][std::min(cumulative, kCountCap)];
        }
    }
    // With n = 40, 30 minutiae having at most one neighbour closer than 20 give a = 75; 20 having
    // at most three closer than 30 give b = 50, and the result is 62.
    const int a = (histogram[3][0] + histogram[3][1]) * 100 / n;
    const int b = (histogram[5][0] + histogram[5][1] + histogram[5][2] + histogram[5][3]) * 100 / n;
    return (a + b) / 2;
}

}  // namespace tavrin
