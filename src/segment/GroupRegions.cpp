#include "segment/GroupRegions.h"

#include <cmath>
#include <cstdint>

namespace tavrin {

namespace {

constexpr double kAxisTolerance = 0.25;

// Direction of the line from region i to region j in (0, pi], measured with rows pointing up;
// none (false) when both centres coincide.
bool LineAngle(const RegionRecord &i, const RegionRecord &j, double &theta) {
    const double rise = static_cast<double>(j.MeanRow - i.MeanRow);
    const double run = static_cast<double>(i.MeanCol - j.MeanCol);
    if (run == 0.0) {
        if (rise == 0.0) return false;
        theta = kHalfPi;  // atan of an infinite slope, either sign, folded into (0, pi]
        return true;
    }
    theta = std::atan(rise / run);
    if (theta <= 0.0) theta += kPi;
    return true;
}

bool AlongAxis(float angle, double theta) {
    return std::fabs(kHalfPi - static_cast<double>(angle) - theta) < kAxisTolerance;
}

}  // namespace

int GroupRegions(std::vector<RegionRecord> &table) {
    const int count = static_cast<int>(table.size()) - 1;
    int groups = 0;
    // Every labelled entry pulls the later entries on its axis (or whose axis it lies on)
    // into its own group, so a chain of basins along a finger ends in one group.
    for (int i = 1; i <= count; ++i) {
        if (table[i].Label == 0) continue;
        if (table[i].Group == 0) table[i].Group = ++groups;
        for (int j = i + 1; j <= count; ++j) {
            if (table[j].Label == 0) continue;
            double theta = 0.0;
            if (!LineAngle(table[i], table[j], theta)) continue;
            if (AlongAxis(table[i].Angle, theta) || AlongAxis(table[j].Angle, theta)) table[j].Group = table[i].Group;
        }
    }
    // Heads: the topmost member of each group.
    for (int g = 1; g <= groups; ++g) {
        float best = 10000.0f;
        int head = 0;
        for (int i = 1; i <= count; ++i) {
            if (table[i].Label == 0 || table[i].Group != g) continue;
            if (static_cast<float>(static_cast<std::int32_t>(best)) > table[i].MeanRow) {
                best = table[i].MeanRow;
                head = i;
            }
        }
        if (head != 0) table[head].Group += kGroupHead;
    }
    return groups;
}

}  // namespace tavrin
