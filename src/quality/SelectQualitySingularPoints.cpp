/*
 * Picks one core of each opening and at most one delta on each side from a candidate list and
 * writes their pixels into the record. Points are first filtered by type and score; the cores are
 * chosen before the deltas because their rows and columns set the limits that decide which deltas
 * count and on which side. A point that is not found leaves its fields cleared.
 */
#include "quality/SelectQualitySingularPoints.h"

#include <algorithm>
#include <vector>

namespace tavrin {
namespace {

constexpr int kKeepPerType = 10;
constexpr int kCoreScoreLimit = 65;
constexpr int kDeltaScoreLimit = 90;
constexpr int kNoCoreColumnLimit = 132;

// The best core of a type: highest flag, then lowest score, then highest roughness.
const QualityCandidate *BestCore(const std::vector<QualityCandidate> &kept) {
    const QualityCandidate *best = nullptr;
    for (const QualityCandidate &p : kept) {
        if (best == nullptr || p.flag > best->flag ||
            (p.flag == best->flag && (p.score < best->score || (p.score == best->score && p.roughness > best->roughness))))
            best = &p;
    }
    return best;
}

}  // namespace

void SelectQualitySingularPoints(const QualityCandidateList &points, SingularPoints &record) {
    record = SingularPoints{};
    std::vector<QualityCandidate> down, up, deltas;
    for (int i = 0; i < points.count; ++i) {
        const QualityCandidate &p = points.entries[i];
        // The cap takes the first 10 in list order, not the best 10: an eleventh point within the
        // limit is dropped even with a lower score.
        if (p.type == 1 && p.score <= kCoreScoreLimit && down.size() < kKeepPerType) down.push_back(p);
        else if (p.type == 2 && p.score <= kCoreScoreLimit && up.size() < kKeepPerType) up.push_back(p);
        else if (p.type == 3 && p.score <= kDeltaScoreLimit && deltas.size() < kKeepPerType) deltas.push_back(p);
    }
    const QualityCandidate *core = BestCore(down);
    const QualityCandidate *opposite = BestCore(up);
    if (core) {
        record.coreColumn = core->column;
        record.coreRow = core->row;
    }
    if (opposite) {
        record.oppositeCoreColumn = opposite->column;
        record.oppositeCoreRow = opposite->row;
    }

    int rowLimit = 0, leftLimit = kNoCoreColumnLimit, rightLimit = kNoCoreColumnLimit;
    if (core && opposite) {
        rowLimit = std::min(core->row, opposite->row);
        leftLimit = std::min(core->column, opposite->column);
        rightLimit = std::max(core->column, opposite->column);
    } else if (core || opposite) {
        const QualityCandidate *only = core ? core : opposite;
        rowLimit = only->row;
        leftLimit = rightLimit = only->column;
    }

    const QualityCandidate *left = nullptr, *right = nullptr;
    auto compete = [](const QualityCandidate *&side, const QualityCandidate &p) {
        if (side == nullptr || p.flag > side->flag || (p.flag == side->flag && p.score < side->score)) side = &p;
    };
    for (const QualityCandidate &p : deltas) {
        // rowLimit is the smaller of the two core rows, so the core's own row needs its own test:
        // with core row 200 and opposite row 150, a delta at row 170 is within rowLimit but is
        // dropped here.
        if (core && p.row < core->row) continue;
        if (p.row < rowLimit) continue;
        // With cores at columns 100 and 140, a delta at column 120 joins neither side. When both
        // limits are equal, a delta on that column goes left.
        if (p.column <= leftLimit) compete(left, p);
        else if (p.column >= rightLimit) compete(right, p);
    }
    if (left) {
        record.leftDeltaColumn = left->column;
        record.leftDeltaRow = left->row;
    }
    if (right) {
        record.rightDeltaColumn = right->column;
        record.rightDeltaRow = right->row;
    }
}

}  // namespace tavrin
