#include "quality/RepairAroundSingularPoints.h"

#include <algorithm>
#include <vector>

#include "quality/Disagreement.h"
#include "quality/VectorDirection.h"

namespace tavrin {
namespace {

constexpr std::uint8_t kNoModel = 255;
constexpr int kReach = 15;  // half-resolution pixels round a point

struct Maps {
    ByteMap directionCoarse;
    ConstByteMap fine;
    ByteMap coarse;
    ByteMap disagreement;
};

// Every defined fine block direction replaces the coarse one in the square of +-15
// half-resolution pixels round (px, py), in the pixel map and in the block map.
void ReplaceNear(const Maps &m, int px, int py) {
    const int hw = m.directionCoarse.width, hh = m.directionCoarse.height;
    const int x0 = std::max(px - kReach, 0), x1 = px <= hw - kReach ? px + kReach : hw;
    const int y0 = std::max(py - kReach, 0), y1 = py <= hh - kReach ? py + kReach : hh;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            // Pixels of a partial block beyond the block grid have no block direction.
            if (!m.fine.contains(x / 4, y / 4)) continue;
            const std::uint8_t code = m.fine.at(x / 4, y / 4);
            if (code < 120) m.directionCoarse.at(x, y) = code;
        }
    for (int by = y0 / 4; by < y1 / 4; ++by)
        for (int bx = x0 / 4; bx < x1 / 4; ++bx) {
            if (!m.fine.contains(bx, by)) continue;
            const std::uint8_t code = m.fine.at(bx, by);
            if (code < 120) m.coarse.at(bx, by) = code;
        }
}

// Model of ridges circling the centre (cx, cy) on the side away from the direction rho
// (0..239): for every disagreeing block between 28 and 70 pixels from the centre and at
// least 90 degrees off rho, the direction across the line from the centre. Where the model
// is backed by at least two more model blocks nearby, agrees with the fine block direction
// (within 45 degrees) and agrees with it better than the coarse one, the fine direction
// replaces the coarse one and the block is marked repaired (255).
void RepairByModel(const Maps &m, int cx, int cy, int rho) {
    const int columns = m.fine.width, rows = m.fine.height;
    std::vector<std::uint8_t> model(m.fine.size(), kNoModel);
    const ByteMap modelMap(model.data(), columns, rows);
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            if (m.disagreement.at(bx, by) == 0) continue;
            const int dx = 8 * bx + 4 - cx, dy = 8 * by + 4 - cy;
            const int d2 = dx * dx + dy * dy;
            if (d2 < 784 || d2 > 4900) continue;
            const int a = VectorDirection(dx, dy);
            int delta = a > rho ? a - rho : rho - a;
            if (delta > 120) delta = 240 - delta;
            if (delta < 60) continue;
            int across = (a >= 120 ? a - 120 : a) + 60;
            if (across >= 120) across -= 120;
            modelMap.at(bx, by) = static_cast<std::uint8_t>(across);
        }
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            const int value = modelMap.at(bx, by);
            if (value == kNoModel) continue;
            int support = 0;
            for (int j = std::max(by - 1, 0); j <= std::min(by + 1, rows - 1); ++j)
                for (int i = std::max(bx - 1, 0); i <= std::min(bx + 1, columns - 1); ++i)
                    support += modelMap.at(i, j) != kNoModel;
            const std::uint8_t fine = m.fine.at(bx, by);
            // Only a defined fine direction is copied: a masked or undefined block code never
            // enters the coarse maps as if it were a direction.
            if (fine >= 120) continue;
            const int d1 = DirectionDifference(value, fine);
            const int d2 = DirectionDifference(value, m.coarse.at(bx, by));
            if (support < 3 || d1 >= 30 || d2 <= d1) continue;
            for (int y = 4 * by; y < 4 * by + 4 && y < m.directionCoarse.height; ++y)
                for (int x = 4 * bx; x < 4 * bx + 4 && x < m.directionCoarse.width; ++x) m.directionCoarse.at(x, y) = fine;
            m.coarse.at(bx, by) = fine;
            m.disagreement.at(bx, by) = 255;
        }
}

}  // namespace

void RepairAroundSingularPoints(ByteMap directionCoarse, ConstByteMap blockDirectionFine, ByteMap blockDirectionCoarse,
                                ByteMap blockDisagreement, const SingularPoints &record) {
    if (directionCoarse.empty() || blockDirectionFine.empty() || blockDirectionCoarse.width != blockDirectionFine.width ||
        blockDirectionCoarse.height != blockDirectionFine.height || blockDisagreement.width != blockDirectionFine.width ||
        blockDisagreement.height != blockDirectionFine.height)
        return;
    const Maps maps{directionCoarse, blockDirectionFine, blockDirectionCoarse, blockDisagreement};
    const int points[4][2] = {{record.coreColumn, record.coreRow},
                              {record.oppositeCoreColumn, record.oppositeCoreRow},
                              {record.leftDeltaColumn, record.leftDeltaRow},
                              {record.rightDeltaColumn, record.rightDeltaRow}};
    for (const auto &p : points)
        if (p[0] != 0 && p[1] != 0) ReplaceNear(maps, p[0] / 2, p[1] / 2);

    const bool core = record.coreColumn != 0 && record.coreRow != 0;
    const bool opposite = record.oppositeCoreColumn != 0 && record.oppositeCoreRow != 0;
    if (core) {
        const int rho = opposite ? VectorDirection(record.oppositeCoreColumn - record.coreColumn,
                                                   record.oppositeCoreRow - record.coreRow)
                                 : 60;
        RepairByModel(maps, record.coreColumn, record.coreRow, rho);
    }
    if (opposite) {
        const int rho = core ? VectorDirection(record.coreColumn - record.oppositeCoreColumn,
                                               record.coreRow - record.oppositeCoreRow)
                             : 180;
        RepairByModel(maps, record.oppositeCoreColumn, record.oppositeCoreRow, rho);
    }
}

}  // namespace tavrin
