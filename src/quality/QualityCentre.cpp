/*
 * Picks a centre point for the rated image and measures how evenly the area extends round it. The
 * centre feeds the balance measurement, which answers with its neutral 1.0 ratios when there is no
 * usable centre. Both functions only read their maps.
 */
#include "quality/QualityCentre.h"

#include <algorithm>

namespace tavrin {

QualityCentre FindQualityCentre(const SingularPoints &record, const std::vector<MinutiaPosition> &minutiae,
                                ConstByteMap roughnessSum) {
    if (record.coreColumn != 0 && record.coreRow != 0) return {true, record.coreColumn, record.coreRow};
    QualityCentre centre;
    int best = -1;
    for (const MinutiaPosition &m : minutiae) {
        // Negative positions are rejected before the division, because -3 / 8 truncates to 0 and
        // would pass as block 0.
        if (m.x < 0 || m.y < 0 || !roughnessSum.contains(m.x / 8, m.y / 8)) continue;
        const int value = roughnessSum.at(m.x / 8, m.y / 8);
        if (value > best) {
            best = value;
            centre = {true, m.x, m.y};
        }
    }
    return centre;
}

ShapeBalance MeasureShapeBalance(ConstByteMap foregroundPixels, const QualityCentre &centre) {
    if (!centre.found || !foregroundPixels.contains(centre.x, centre.y) ||
        foregroundPixels.at(centre.x, centre.y) != 255)
        return {};
    const int cx = centre.x, cy = centre.y;
    int up = 0, down = 0, left = 0, right = 0;
    // The four scans run from the border inwards, so holes in the area do not shorten a distance.
    // With the centre at row 100 and the first area pixel at row 20, up is 80; a down of 40 then
    // gives 0.5.
    for (int y = 0; y < cy; ++y)
        if (foregroundPixels.at(cx, y) == 255) {
            up = cy - y;
            break;
        }
    for (int y = foregroundPixels.height - 1; y > cy; --y)
        if (foregroundPixels.at(cx, y) == 255) {
            down = y - cy;
            break;
        }
    const std::uint8_t *row = foregroundPixels.row(cy);
    for (int x = 0; x < cx; ++x)
        if (row[x] == 255) {
            left = cx - x;
            break;
        }
    for (int x = foregroundPixels.width - 1; x > cx; --x)
        if (row[x] == 255) {
            right = x - cx;
            break;
        }
    auto ratio = [](int a, int b) {
        return a == 0 || b == 0 ? 0.0 : static_cast<double>(std::min(a, b)) / static_cast<double>(std::max(a, b));
    };
    return {ratio(up, down), ratio(left, right)};
}

}  // namespace tavrin
