/*
 * Turns the area measurements into one quality number. The mean period sets the reference area,
 * and the covered share of it becomes a percentage. That percentage enlarges the area by which
 * consistency and clarity are divided and scales the shape term down, so the terms have to be
 * computed in this order.
 */
#include "quality/QualityScore.h"

#include <algorithm>

namespace tavrin {

std::int64_t AreaReference(int width, int height, double periodMean) {
    std::int64_t reference = 85000;
    const auto share = static_cast<std::int64_t>(0.8 * width * height);
    if (share < reference) reference = share;
    if (periodMean > 90) reference = static_cast<std::int64_t>(static_cast<double>(reference) * 1.2);
    else if (periodMean <= 70) reference = static_cast<std::int64_t>(static_cast<double>(reference) * 0.8);
    return reference;
}

QualityTerms ScoreQuality(const QualityMeasures &m) {
    QualityTerms t;
    t.areaCount = m.areaCount != 0 ? m.areaCount : static_cast<std::int64_t>(m.width) * m.height;
    const double area = static_cast<double>(t.areaCount);
    t.periodMean = t.areaCount > 0 ? static_cast<double>(m.periodSum) / area : 0.0;
    t.areaReference = AreaReference(m.width, m.height, t.periodMean);
    // An image too small to hold any reference area counts as wholly covered.
    const double percent = t.areaReference > 0 ? area / static_cast<double>(t.areaReference) * 100 : 100.0;
    t.areaPercent = static_cast<int>(std::min(percent, 100.0));
    // Full coverage leaves the area unchanged; 35 percent gives 65 / 130 + 1 = 1.5, so 20000
    // pixels count as 30000 and the same clarity sum scores lower.
    t.adjustedArea = static_cast<std::int64_t>(((100 - t.areaPercent) / 130.0 + 1) * area);
    if (t.adjustedArea > 0) {
        const double clean = static_cast<double>(100 * (t.adjustedArea - m.noisyCount)) / static_cast<double>(t.adjustedArea);
        const int g = static_cast<int>(clean);
        // A share of 65 percent gives 35 / 70 * 100 = 50; 30 percent gives 0, and lower shares
        // turn negative, which is one reason for the clamp at the end.
        t.consistency = static_cast<int>((g - 30) / 70.0 * 100);
        t.clarity = static_cast<int>(static_cast<double>(m.clarityPixelSum) / static_cast<double>(t.adjustedArea) / 2.5);
    }
    const double shape = 40 * m.r1 + 60 * m.r2;
    t.shape = static_cast<int>(shape) * t.areaPercent / 100;
    const double q = 0.1 * t.consistency + 0.4 * t.clarity + 0.1 * m.minutiaTerm + 0.4 * t.shape;
    t.quality = std::clamp(static_cast<int>(q), 0, 99);
    return t;
}

}  // namespace tavrin
