/*
 * Turns watershed basins into an ordered list of fingers and a map of their pixels. The basins are
 * cut to the mask, measured, oriented and grouped in one shared table; the group heads are then
 * copied out from left to right, and their position in that list gives the value written to the
 * map.
 */
#include "segment/SelectFingers.h"

#include <cmath>
#include <cstdint>

#include "segment/GroupRegions.h"
#include "segment/RegionOrientation.h"
#include "segment/RegionStatistics.h"

namespace tavrin {

namespace {

// Serves as both search bound and shift: only columns below 5000 can be picked, so a head moved by
// 5000 is not picked twice.
constexpr float kSelectedOffset = 5000.0f;

}  // namespace

std::vector<RegionRecord> HeadsLeftToRight(std::vector<RegionRecord> &table) {
    std::vector<RegionRecord> fingers;
    const int count = static_cast<int>(table.size()) - 1;
    int rounds = 0;
    for (int i = 1; i <= count; ++i) rounds += table[i].Label != 0;
    // The number of labelled entries is an upper bound on the heads; surplus rounds find nothing.
    for (int round = 0; round < rounds; ++round) {
        float best = kSelectedOffset;
        int found = 0;
        for (int i = 1; i <= count; ++i) {
            if (table[i].Label == 0 || table[i].Group < kGroupHead) continue;
            // The best column is truncated before comparing, so after 40.7 a head at 40.2 does not
            // replace it, while one at 39.9 does.
            if (static_cast<float>(static_cast<std::int32_t>(best)) > table[i].MeanCol) {
                best = table[i].MeanCol;
                found = i;
            }
        }
        if (found == 0) continue;
        RegionRecord finger = table[found];
        finger.Group = 0;
        fingers.push_back(finger);
        table[found].MeanCol += kSelectedOffset;
    }
    return fingers;
}

void HarmoniseFingerAngles(std::vector<RegionRecord> &fingers) {
    if (fingers.size() != 2) return;
    RegionRecord &a = fingers[0], &b = fingers[1];
    if (std::fabs(a.Angle - b.Angle) <= 0.5f) return;
    // With 900 and 400 pixels the smaller finger takes the larger one's angle; with 900 and 500
    // both keep their own.
    if (a.PixelCount > 2 * b.PixelCount) b.Angle = a.Angle;
    else if (b.PixelCount > 2 * a.PixelCount) a.Angle = b.Angle;
}

std::vector<RegionRecord> SelectFingers(ConstByteMap closedMask, ConstInt32Map basins, int basinCount, ByteMap fingerMap) {
    const int w = closedMask.width, h = closedMask.height;
    const std::size_t n = closedMask.size();

    // Basin labels inside the fingers; 0 for watershed pixels and outside the mask. Labels
    // keep their full width and the region table has an entry for every basin, however many
    // the watershed made, so no basin is dropped or confused with another by its low byte.
    std::vector<std::int32_t> labelStore(n);
    for (std::size_t i = 0; i < n; ++i) labelStore[i] = closedMask.data[i] >= 200 ? basins.data[i] : 0;
    const ConstInt32Map labels(labelStore.data(), w, h);

    // The order matters: orientation needs the centres, grouping needs centres and angles, and
    // head selection needs the group marks.
    std::vector<RegionRecord> table = RegionStatistics(labels, basinCount);
    RegionOrientations(labels, table);
    GroupRegions(table);
    std::vector<RegionRecord> fingers = HeadsLeftToRight(table);
    HarmoniseFingerAngles(fingers);

    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t value = 255;
        const std::int32_t label = labelStore[i];
        if (label != 0) {
            // Only the head basin of a group is marked; its other basins get 255 like the
            // background. Stopping at 254 fingers keeps 255 free for that.
            for (std::size_t k = 0; k < fingers.size() && k < 254; ++k) {
                if (fingers[k].Label == label) {
                    value = static_cast<std::uint8_t>(k + 1);
                    break;
                }
            }
        }
        fingerMap.data[i] = value;
    }
    return fingers;
}

}  // namespace tavrin
