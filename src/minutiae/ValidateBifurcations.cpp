/*
 * Works in two passes over the block once the spurs are gone. The first scores each bifurcation
 * into a table with one byte per pixel of the clipped region and erases those that are not proper
 * three-way forks. The second takes scores 1 to 5 in rising order and resolves the bifurcations
 * still present. Both passes edit the image in place, so later steps see the result of earlier
 * ones.
 */
#include "minutiae/ValidateBifurcations.h"

#include <algorithm>
#include <array>
#include <vector>

#include "minutiae/LabelCrossings.h"
#include "minutiae/RemoveBridge.h"
#include "minutiae/RemoveSpurs.h"
#include "minutiae/TraceBranch.h"

namespace tavrin {

namespace {

std::uint8_t &At(ByteMap image, SkeletonPoint p) { return image.at(p.x, p.y); }

void ClearSquare(ByteMap image, SkeletonPoint c, int half) {
    for (int y = c.y - half; y <= c.y + half; ++y)
        for (int x = c.x - half; x <= c.x + half; ++x)
            if (image.contains(x, y)) image.at(x, y) = 0;
}

void Relabel(ByteMap image, SkeletonPoint b, int half) {
    LabelCrossings(image, {b.x - half, b.y - half, b.x + half, b.y + half});
}

void ClearNeighbours(ByteMap image, SkeletonPoint c) {
    for (int k = 0; k < 8; ++k)
        if (image.contains(c.x + kRingDx[k], c.y + kRingDy[k])) image.at(c.x + kRingDx[k], c.y + kRingDy[k]) = 0;
}

}  // namespace

bool ScoreBifurcation(ByteMap image, SkeletonPoint b, std::uint8_t &score) {
    SkeletonPoint first[3];
    int found = 0;
    // If ring pixels 0, 1 and 4 are ridge, two branches are found, since 1 is skipped after 0;
    // pixels 0, 2 and 4 give three.
    for (int j = 0; j < 8 && found < 3;) {
        const SkeletonPoint q{b.x + kRingDx[j], b.y + kRingDy[j]};
        if (image.contains(q.x, q.y) && IsRidge(image.at(q.x, q.y))) {
            first[found++] = q;
            j += 2;  // the next pixel touches this one: the same branch
        } else {
            ++j;
        }
    }
    bool erase = found < 3;
    for (int i = 0; i < found && !erase; ++i) erase = At(image, first[i]) == kSkelBifurcation;
    if (erase) {
        ClearSquare(image, b, 2);
        Relabel(image, b, 5);
        return false;
    }
    SkeletonPoint ends[3];
    int k = 0;
    for (int i = 0; i < 3; ++i) {
        RidgePath path;
        path.Start(b, first[i]);
        if (TraceBranch(image, path) == 2) ends[k++] = path.Last();
    }
    int p = 0;
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j) {
            const int dx = ends[i].x - ends[j].x, dy = ends[i].y - ends[j].y;
            // The test is strict: ends 6 columns and 8 rows apart give 36 + 64 = 100 and do not
            // count as close.
            p += dx * dx + dy * dy < 100;
        }
    // Starting from 0, three ends far apart give 6 - 0 - 1 = 5, three close together give 6 - 3 -
    // 1 = 2, and a single end gives 1. No end at all gives -1, stored as 255, which lies outside
    // the levels that get resolved.
    score = static_cast<std::uint8_t>(score + 2 * k - p - 1);
    return true;
}

namespace {

// Removal step for one bifurcation of the current level.
void ResolveBifurcation(ByteMap image, SkeletonPoint b) {
    RidgePath branch[3];
    int mark[3] = {0, 0, 0};
    int found = 0;
    bool endingRemoved = false;
    for (int j = 0; j < 8 && found < 3;) {
        const SkeletonPoint q{b.x + kRingDx[j], b.y + kRingDy[j]};
        const std::uint8_t v = image.contains(q.x, q.y) ? image.at(q.x, q.y) : 0;
        bool isBranch = true;
        if (v == kSkelBifurcation || v == kSkelCrossing) {
            branch[found].Start(b, q);
            mark[found] = 1;
        } else if (v == kSkelRidge) {
            branch[found].Start(b, q);
            mark[found] = 2;
        } else if (v == kSkelEnding) {
            // An ending touching the bifurcation: both go back to plain ridge / nothing.
            At(image, b) = kSkelRidge;
            image.at(q.x, q.y) = 0;
            endingRemoved = true;
        } else {
            isBranch = false;
        }
        if (isBranch) {
            ++found;
            j += 2;
        } else {
            ++j;
        }
    }
    if (found < 3) {
        At(image, b) = kSkelRidge;
        return;
    }
    // The bifurcation already became plain ridge when the ending was cleared, so there is no fork
    // left to resolve.
    if (endingRemoved) return;
    // A plain ridge pixel counts 2, so the sum reaches 6 only when all three branches start on
    // one.
    if (mark[0] + mark[1] + mark[2] < 6) {
        // A cluster: a branch starts at another bifurcation or a crossing.
        At(image, b) = 0;
        ClearNeighbours(image, b);
        for (int i = 0; i < 3; ++i) ClearNeighbours(image, branch[i].p[1]);
        Relabel(image, b, 5);
        return;
    }
    int c[3];
    for (int i = 0; i < 3; ++i) {
        TraceBranch(image, branch[i]);
        c[i] = branch[i].n;
    }
    int chosen;
    // Two branches with the same last point form a loop. The one with more points is chosen, and a
    // tie goes to the later branch: with 5 and 8 points in branches 0 and 1, branch 1 is opened.
    if (branch[0].Last() == branch[1].Last()) chosen = c[0] <= c[1] ? 1 : 0;
    else if (branch[0].Last() == branch[2].Last()) chosen = c[0] > c[2] ? 0 : 2;
    else if (branch[1].Last() == branch[2].Last()) chosen = c[1] > c[2] ? 1 : 2;
    else {
        if (RemoveBridge(image, branch) == 1) Relabel(image, b, 10);
        return;
    }
    // A small loop: open its longer side.
    const RidgePath &loop = branch[chosen];
    // With 8 points, p[1] to p[5] are cleared while p[6] and the meeting point p[7] stay; with 3
    // points nothing is cleared and just the two end codes change.
    for (int i = 1; i <= loop.n - 3; ++i) At(image, loop.p[i]) = 0;
    At(image, loop.p[0]) = kSkelRidge;
    At(image, loop.Last()) = kSkelRidge;
    Relabel(image, b, 10);
}

}  // namespace

void ValidateBifurcations(ByteMap image, SkeletonRegion region) {
    RemoveSpurs(image, region, 10, 10);

    const int x0 = std::max(region.x0, 0), x1 = std::min(region.x1, image.width);
    const int y0 = std::max(region.y0, 0), y1 = std::min(region.y1, image.height);
    if (x1 <= x0 || y1 <= y0) return;
    const int rw = x1 - x0;
    const std::size_t cells = static_cast<std::size_t>(rw) * static_cast<std::size_t>(y1 - y0);
    // The driver's regions are single blocks; larger regions (tests, tools) take the heap.
    std::array<std::uint8_t, 64> small{};
    std::vector<std::uint8_t> large;
    std::uint8_t *score = small.data();
    if (cells > small.size()) {
        large.assign(cells, 0);
        score = large.data();
    }

    int largest = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (image.at(x, y) != kSkelBifurcation) continue;
            std::uint8_t &s = score[(y - y0) * rw + (x - x0)];
            if (ScoreBifurcation(image, {x, y}, s)) largest = std::max<int>(largest, s);
        }
    // Scoring never leaves 0 in a cell that began at 0, so 0 here means that no bifurcation passed
    // it.
    if (largest == 0) return;

    // The pixel's code is read again because an earlier removal may have erased or relabelled it.
    // A bifurcation that relabelling creates on a pixel never scored has score 0 and is left
    // alone.
    for (int level = 1; level <= 5; ++level)
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (image.at(x, y) == kSkelBifurcation && score[(y - y0) * rw + (x - x0)] == level)
                    ResolveBifurcation(image, {x, y});
}

}  // namespace tavrin
