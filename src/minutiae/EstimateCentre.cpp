/*
 * Picks a centre point for the skeleton from the places where ridges bend. The mean position of
 * the zero mask cells serves as first guess and as origin of the block distances. MeasureBending
 * then follows the ridge both ways from the point of each candidate near enough and stores a
 * curvature in its record, and the last pass scores candidates together with their neighbours. The
 * steps share the records, changed in place, and one mark map; the distances have to be complete
 * before the bending tests, which scale by the largest.
 */
#include "minutiae/EstimateCentre.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "minutiae/Dist.h"
#include "minutiae/TraceArm.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kPointMark = 100;

struct Saved {
    SkeletonPoint p;
    std::uint8_t value;
};

// The end must lie at least as many pixels away, in columns plus rows, as the arm is long, which
// drops arms that fold back: at length 20 an offset of (12, 8) passes and (10, 5) fails.
bool ArmQualifies(const ArmTrace &arm, SkeletonPoint p, int width, int height) {
    return arm.length >= 20 && std::abs(arm.end.x - p.x) + std::abs(arm.end.y - p.y) >= arm.length &&
           arm.end.x >= 5 && arm.end.x <= width - 5 && arm.end.y >= 5 && arm.end.y <= height - 5;
}

// Bending test of one candidate block. The marks of the walk are made straight in markMap
// and undone unless the block qualifies, which is the same as walking a copy of the map and
// copying it back on success. Returns whether the block's ridge qualified (curvature set).
bool MeasureBending(ConstByteMap skeleton, ByteMap markMap, CentreCandidate &rec, int maxDist) {
    const SkeletonPoint p{rec.pointColumn, rec.pointRow};
    SkeletonPoint arms[2];
    int found = 0;
    // Scans by column, so arms[0] is never to the right of arms[1]; a third neighbour is ignored.
    for (int dx = -1; dx <= 1 && found < 2; ++dx)
        for (int dy = -1; dy <= 1 && found < 2; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const int x = p.x + dx, y = p.y + dy;
            if (!skeleton.contains(x, y)) continue;
            const std::uint8_t v = skeleton.at(x, y);
            if (v == 1 || v == 5) arms[found++] = {x, y};
        }
    if (found < 2 || !markMap.contains(p.x, p.y)) return false;

    Saved saved[3] = {{p, markMap.at(p.x, p.y)}, {arms[0], markMap.at(arms[0].x, arms[0].y)},
                      {arms[1], markMap.at(arms[1].x, arms[1].y)}};
    for (const Saved &s : saved) markMap.at(s.p.x, s.p.y) = kPointMark;
    ArmTrace a1, a2;
    // Clears walked cells first and restores the three saved ones last, so their old values win
    // where both overlap. `second` is true only once a2 has been traced.
    auto undo = [&](bool second) {
        if (second)
            for (int i = 0; i < a2.markedCount; ++i) markMap.at(a2.marked[i].x, a2.marked[i].y) = 0;
        for (int i = 0; i < a1.markedCount; ++i) markMap.at(a1.marked[i].x, a1.marked[i].y) = 0;
        for (int i = 2; i >= 0; --i) markMap.at(saved[i].p.x, saved[i].p.y) = saved[i].value;
        return false;
    };

    a1 = TraceArm(skeleton, arms[0], markMap);
    if (!ArmQualifies(a1, p, skeleton.width, skeleton.height)) return undo(false);
    a2 = TraceArm(skeleton, arms[1], markMap);
    if (!ArmQualifies(a2, p, skeleton.width, skeleton.height)) return undo(true);
    const int x1 = a1.end.x, y1 = a1.end.y, x2 = a2.end.x, y2 = a2.end.y;
    if (p.y - y1 > 0 && p.y - y2 > 0) return undo(true);  // both arms end above the point
    // For a point at column 50, ends at 60 and 70 give (-10) x (-20) > 0: both on one side. undo
    // does not reset this state.
    if ((p.x - x1) * (p.x - x2) > 0) rec.state = kCentreOneSided;
    // A cross product, 0 when the point lies on the chord. Ends (0, 20) and (40, 20) with the
    // point (20, 10) above them give 400; a point below them gives a negative value.
    if ((y2 - y1) * (p.x - x1) + (x2 - x1) * (y1 - p.y) < 1) return undo(true);
    const int chord = Dist(std::abs(x1 - x2), std::abs(y1 - y2));
    const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
    const int sagitta = Dist(std::abs(mx - p.x), std::abs(my - p.y));
    if (chord == 0) return undo(true);
    // Those points have chord 40 and sagitta 10: 10 x 40000 / 1600 = 250.
    const int ratio = sagitta * 40000 / (chord * chord);
    if (ratio < 100 || ratio > 3000) return undo(true);
    // With a foreground confined to one block position every centre distance is 0 and the
    // weighting by distance has nothing to scale: such a block gets no curvature.
    if (maxDist == 0) return undo(true);
    // The weight falls with distance: ratio 250 at distance 50 of 200 gives 150 x 250 x 10 / 200 =
    // 1875.
    rec.curvature = static_cast<std::int32_t>(static_cast<std::int64_t>(maxDist - rec.centreDistance) * ratio * 10 / maxDist);
    return true;
}

}  // namespace

CentreEstimate EstimateCentre(ConstByteMap skeleton, ConstByteMap mask, CentreCandidateMap records, ScratchArena *scratch) {
    CentreEstimate out;
    std::int64_t sumI = 0, sumJ = 0, n = 0;
    for (int i = 0; i < mask.height; ++i) {
        const std::uint8_t *row = mask.row(i);
        for (int j = 0; j < mask.width; ++j)
            if (row[j] == 0) {
                sumI += i;
                sumJ += j;
                ++n;
            }
    }
    if (n == 0) {
        out.result = -1;
        return out;
    }
    // A mask cell covers 2 x 2 pixels. Doubling before the division keeps the half cell: rows 10
    // and 11 give 2 x 21 / 2 = 21.
    const int cy = static_cast<int>(2 * sumI / n), cx = static_cast<int>(2 * sumJ / n);
    out.centre = {cx, cy};

    int maxDist = 0;
    for (int r = 0; r < records.height; ++r)
        for (int c = 0; c < records.width; ++c) {
            if (8 * r >= skeleton.height || 8 * c >= skeleton.width) continue;
            if (!mask.contains(4 * c, 4 * r) || mask.at(4 * c, 4 * r) != 0) continue;
            CentreCandidate &rec = records.at(c, r);
            rec.centreDistance = Dist(std::abs(8 * c - cx), std::abs(8 * r - cy));
            maxDist = std::max(maxDist, static_cast<int>(rec.centreDistance));
        }

    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> markMap(scratch, skeleton.size(), 0);
    const ByteMap marks{markMap.data(), skeleton.width, skeleton.height};
    int accepted = 0;
    for (int r = 0; r < records.height; ++r)
        for (int c = 0; c < records.width; ++c) {
            CentreCandidate &rec = records.at(c, r);
            if (rec.state != kCentreCandidate || rec.centreDistance > maxDist / 2) continue;
            if (!skeleton.contains(rec.pointColumn, rec.pointRow)) continue;
            // A one-sided block (state now 11) keeps its curvature but is not counted.
            if (MeasureBending(skeleton, marks, rec, maxDist) && rec.state == kCentreCandidate) ++accepted;
        }

    for (int r = 0; r < records.height; ++r)
        for (int c = 0; c < records.width; ++c) {
            CentreCandidate &rec = records.at(c, r);
            // With four or fewer accepted blocks the one-sided ones compete as well; otherwise
            // they neither win nor support a neighbour.
            if (accepted <= 4 && rec.state == kCentreOneSided) rec.state = kCentreCandidate;
        }
    for (int r = 0; r < records.height; ++r)
        for (int c = 0; c < records.width; ++c)
            if (records.at(c, r).curvature == 0) records.at(c, r) = CentreCandidate{};

    int best = -10000, bestSmall = -10000;
    SkeletonPoint small{};
    for (int r = 0; r < records.height; ++r)
        for (int c = 0; c < records.width; ++c) {
            const CentreCandidate &rec = records.at(c, r);
            if (rec.state != kCentreCandidate) continue;
            // The window includes the block itself, so its curvature counts five times and count
            // is at least 1.
            int s = 4 * rec.curvature, count = 0;
            for (int rr = std::max(r - 4, 0); rr <= std::min(r + 4, records.height - 1); ++rr)
                for (int cc = std::max(c - 4, 0); cc <= std::min(c + 4, records.width - 1); ++cc) {
                    const CentreCandidate &o = records.at(cc, rr);
                    if (o.state != kCentreCandidate) continue;
                    s += o.curvature;
                    ++count;
                }
            if (count <= 2) {
                if (s > bestSmall) {
                    bestSmall = count == 1 ? s : 3 * s / 2;
                    small = {rec.pointColumn, rec.pointRow};
                }
            } else if (s != 0) {
                // Crowded windows get a larger factor. Own curvature 1000 and three neighbours of
                // 600 give s = 6800, count 4 and 6800 / 4 x 14 = 23800.
                const int f = count == 3 ? 10 : count <= 5 ? 14 : count == 6 ? 17 : 20;
                const int v = s / count * f;
                if (v > best) {
                    best = v;
                    out.centre = {rec.pointColumn, rec.pointRow};
                }
            }
        }
    // Sparse candidates decide only when no window held three or more; with no candidate at all
    // the mean position stays.
    if (best == -10000 && bestSmall != -10000) out.centre = small;
    return out;
}

}  // namespace tavrin
