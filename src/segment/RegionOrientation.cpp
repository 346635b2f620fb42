#include "segment/RegionOrientation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace tavrin {

namespace {

constexpr double kFoldLimit = 1.2217304763957222;  // 70 degrees

}  // namespace

float OrientationFromMoments(const RegionMoments &m) {
    // Larger eigenvalue of the moment matrix.
    const double spread = static_cast<double>(m.syy - m.sxx);
    const double coupling = static_cast<double>(m.sxy);
    const float root = static_cast<float>(std::sqrt(spread * spread + 4.0 * coupling * coupling));
    const float lambda = ((m.sxx + m.syy) + root) / 2.0f;

    // Main axis direction, as an angle from the row axis in (0, pi].
    const float t = lambda == m.sxx ? 0.0f : m.sxy / (lambda - m.sxx);
    double alpha = std::atan(static_cast<double>(t));
    if (alpha <= 0.0) alpha += kPi;
    double phi = alpha > kHalfPi ? kPi - alpha : -alpha;

    // A region that is not clearly wider than tall is taken as a finger: a steep axis is
    // folded by a quarter turn. A region of a single row has no height at all and is treated
    // as wide (no folding).
    const bool wide = m.rowExtent == 0 || 100 * m.columnExtent / m.rowExtent >= 135;
    if (!wide) {
        if (phi > kFoldLimit) phi -= kHalfPi;
        else if (phi < -kFoldLimit) phi += kHalfPi;
    }
    return static_cast<float>(phi);
}

void RegionOrientations(ConstInt32Map labels, std::vector<RegionRecord> &table) {
    struct Accumulator {
        float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
        int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    };
    std::vector<Accumulator> acc(table.size());
    const auto labelCount = static_cast<std::int32_t>(table.size());
    for (int y = 0; y < labels.height; ++y) {
        const std::int32_t *row = labels.row(y);
        for (int x = 0; x < labels.width; ++x) {
            const std::int32_t v = row[x];
            if (v <= 0 || v >= labelCount || table[v].Label == 0) continue;
            const float dx = static_cast<float>(x) - table[v].MeanCol;
            const float dy = static_cast<float>(y) - table[v].MeanRow;
            Accumulator &a = acc[v];
            a.sxx += dx * dx;
            a.syy += dy * dy;
            a.sxy += dx * dy;
            a.minX = std::min(a.minX, x);
            a.maxX = std::max(a.maxX, x);
            a.minY = std::min(a.minY, y);
            a.maxY = std::max(a.maxY, y);
        }
    }
    for (std::size_t v = 1; v < table.size(); ++v) {
        RegionRecord &r = table[v];
        if (r.Label == 0 || r.PixelCount == 0) continue;
        const Accumulator &a = acc[v];
        const float count = static_cast<float>(r.PixelCount);
        RegionMoments m;
        m.sxx = a.sxx / count;
        m.syy = a.syy / count;
        m.sxy = a.sxy / count;
        m.columnExtent = a.maxX - a.minX;
        m.rowExtent = a.maxY - a.minY;
        r.Angle = OrientationFromMoments(m);
    }
}

}  // namespace tavrin
