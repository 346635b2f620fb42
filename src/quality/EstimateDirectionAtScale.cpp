/*
 * Sums the four directional differences over a square window around each half-resolution pixel and
 * turns the sums into a direction code and a reliability. The entry point picks the wide or the
 * baseline form at run time. The baseline keeps one running sum per column and term, moves it down
 * a row at a time, and slides a second sum along the row, so the cost per pixel hardly depends on
 * the radius.
 */
#include "quality/EstimateDirectionAtScale.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/WideVectors.h"
#include "extract/DirectionFromSums.h"
#include "extract/OrientationTables.h"
#include "quality/DirectionDifferences.h"

namespace tavrin {

void EstimateDirectionAtScale(ConstByteMap differences, ConstByteMap mask, ByteMap direction, ByteMap reliability,
                              int radius) {
    if (WideVectorsAvailable())
        EstimateDirectionAtScaleWide(differences, mask, direction, reliability, radius);
    else
        EstimateDirectionAtScaleBaseline(differences, mask, direction, reliability, radius);
}

void EstimateDirectionAtScaleBaseline(ConstByteMap differences, ConstByteMap mask, ByteMap direction,
                                      ByteMap reliability, int radius) {
    const int w = mask.width, h = mask.height;
    if (mask.empty() || direction.width != w || direction.height != h || reliability.width != w ||
        reliability.height != h || differences.width != kDifferenceTerms * w || differences.height != h)
        return;
    const int r = std::max(radius, 0);
    const int side = 2 * r + 1;
    DirectionRule rule;
    rule.diagonalNumerator = 91;
    rule.diagonalDenominator = 128;  // (v * 91) >> 7 for the non-negative sums
    rule.reliabilityScale = 254;
    // For radius 3 this is 7 * 7 * 9 + 1 = 442, so a largest sum of 441 still counts as flat.
    rule.flatBelow = side * side * 9 + 1;

    // Only the band 1 .. w - 2 by 1 .. h - 2 of unmasked pixels takes part in the sums.
    std::vector<std::int32_t> column(static_cast<std::size_t>(kDifferenceTerms) * w, 0);
    // A row leaves with sign -1 under the same band and mask tests it entered with, so the
    // subtraction cancels exactly what was added. Columns 0 and w - 1 stay zero.
    auto addRow = [&](int y, int sign) {
        if (y < 1 || y > h - 2) return;
        const std::uint8_t *d = differences.row(y);
        const std::uint8_t *m = mask.row(y);
        std::int32_t *c = column.data();
        for (int x = 1; x <= w - 2; ++x) {
            if (m[x] >= 128) continue;
            const std::uint8_t *t = d + kDifferenceTerms * x;
            std::int32_t *s = c + kDifferenceTerms * x;
            s[0] += sign * t[0];
            s[1] += sign * t[1];
            s[2] += sign * t[2];
            s[3] += sign * t[3];
        }
    };
    // Loads the window of row 0; later rows only add the row that enters and remove the one that
    // leaves.
    for (int y = 0; y <= std::min(r, h - 1); ++y) addRow(y, 1);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            // With r = 3 and y = 5, row 8 enters and row 1 leaves, so the sums cover rows 2 to 8.
            if (y + r < h) addRow(y + r, 1);
            if (y - r - 1 >= 0) addRow(y - r - 1, -1);
        }
        std::int32_t s[kDifferenceTerms] = {0, 0, 0, 0};
        for (int x = 0; x <= std::min(r, w - 1); ++x)
            for (int k = 0; k < kDifferenceTerms; ++k) s[k] += column[kDifferenceTerms * x + k];
        const std::uint8_t *m = mask.row(y);
        std::uint8_t *code = direction.row(y);
        std::uint8_t *rel = reliability.row(y);
        for (int x = 0; x < w; ++x) {
            if (x > 0) {
                if (x + r < w)
                    for (int k = 0; k < kDifferenceTerms; ++k) s[k] += column[kDifferenceTerms * (x + r) + k];
                if (x - r - 1 >= 0)
                    for (int k = 0; k < kDifferenceTerms; ++k) s[k] -= column[kDifferenceTerms * (x - r - 1) + k];
            }
            // This test has to come after the sums have moved on, since skipping a masked pixel
            // earlier would leave the window wrong for the rest of the row.
            if (m[x] & kMaskedBit) {
                code[x] |= kMaskedBit;
                rel[x] = m[x] == 255 ? 255 : 254;
                continue;
            }
            const PixelDirection d = DirectionFromSums(s[0], s[1], s[2], s[3], rule);
            // A masked bit already set in the direction map survives the new code, so the map's
            // previous content matters to the result.
            code[x] = static_cast<std::uint8_t>(d.code | (code[x] & kMaskedBit));
            rel[x] = static_cast<std::uint8_t>(d.reliability);
        }
    }
}

}  // namespace tavrin
